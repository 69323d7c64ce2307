/*
 * Feeds reply lines to ReplyParser and checks both of its results: the reports handed to its
 * callback, in order, and the settings and parameter count it keeps. The big table looks at values
 * and stored fields and filters out answers and notifications; a second table then checks those
 * together with the values they accompany. Text turns each report into a short string, so that a
 * failing comparison is readable. The number tests at the end pin the strict and the lenient
 * reading separately.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stagebox/ReplyParser.h"

namespace {

// A report as a test reads it.
std::string Text(const ParsedReply& reply) {
  using Kind = ParsedReply::Kind;
  // Indexed by the numeric value of reply.parameter, so the order of these names has to follow the
  // enum.
  static const char* const kParameters[] = {"gain", "high-pass", "+48V"};
  switch (reply.kind) {
    case Kind::ParamCount:
      return "count " + std::to_string(reply.count);
    case Kind::ParamsComplete:
      return "complete";
    case Kind::MasterPhantom:
      return std::string("master ") + (reply.on ? "on" : "off");
    case Kind::Answer:
      return reply.refused ? "refused: " + reply.text : "answer";
    case Kind::Notification:
      return "notification: " + reply.text;
    // Leaves the switch for the common return below, which builds the text from parameter, channel
    // and value.
    case Kind::ChannelValue:
      break;
  }
  return std::string(kParameters[static_cast<int>(reply.parameter)]) + " " +
         std::to_string(reply.channel) + " " + std::to_string(reply.value);
}

// One conversation with a fresh parser: the lines go in together and in order, and the reports
// must match exactly. The check sees the state after the last line and may be null where the
// reports say enough.
struct GrammarCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> reported;
  std::function<void(const UnitSettings&, std::int32_t paramCount)> check;
};

// A channel is x + y * x extent: "3 1" with a gain extent of 16 is 3 + 16 = 19, but plain 3 while
// no extent is known, and +48V at "0 16" is 256, which must not wrap to a byte. A count is read
// from three characters, so 1200 gives 120 and 0012 gives 1. Descriptions complete when the index
// is the count less one.
std::vector<GrammarCase> Cases() {
  return {
      {"prmnum 120",
       {"OK prmnum 120"},
       {"count 120"},
       [](const UnitSettings&, std::int32_t n) { EXPECT_EQ(n, 120); }},
      {"prmnum 7", {"OK prmnum 7"}, {"count 7"}, nullptr},
      {"prmnum lower case", {"ok prmnum 12"}, {"count 12"}, nullptr},
      {"prmnum not a number",
       {"OK prmnum abc"},
       {"count 0"},
       [](const UnitSettings&, std::int32_t n) { EXPECT_EQ(n, 0); }},
      {"prmnum negative",
       {"OK prmnum -12"},
       {"count -12"},
       [](const UnitSettings&, std::int32_t n) { EXPECT_EQ(n, -12); }},
      {"last description completes",
       {"OK prmnum 3", "OK prminfo 2 IO:Current/InCh/HAGain 16 1 0 60 10"},
       {"count 3", "complete"},
       [](const UnitSettings& s, std::int32_t) {
         // Index 2 is the last of 3. The numbers after the address are x extent, y extent, minimum
         // and maximum, and the fifth has no field checked here.
         EXPECT_EQ(s.gainXExtent, 16);
         EXPECT_EQ(s.gainYExtent, 1);
         EXPECT_EQ(s.minGain, 0);
         EXPECT_EQ(s.maxGain, 60);
       }},
      {"earlier description stores but does not complete",
       {"OK prmnum 3", "OK prminfo 1 IO:Current/InCh/HAGain 16 1 -6 66 0"},
       {"count 3"},
       [](const UnitSettings& s, std::int32_t) {
         // Index 1 of 3 is not the last, so its values are stored without a "complete" report.
         EXPECT_EQ(s.gainXExtent, 16);
         EXPECT_EQ(s.minGain, -6);
         EXPECT_EQ(s.maxGain, 66);
       }},
      {"no count, nothing completes",
       {"OK prminfo 2 IO:Current/InCh/HAGain 16 1 0 60 10",
        "OK prminfo -1 IO:Current/InCh/HAGain 16 1 0 60 10"},
       {},
       nullptr},
      {"fourth number ends the line",
       {"OK prminfo 2 IO:Current/InCh/HAGain 16 1 0 60"},
       {},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.maxGain, 60); }},
      {"quoted address, other parameters",
       {"OK prmnum 3", "OK prminfo 0 \"IO:Current/InCh/HPFOn\" 8 2 0 1 0",
        "OK prminfo 1 \"IO:Current/InCh/48VOn\" 4 4 0 1 0",
        "OK prminfo 2 \"IO:Current/InCh/HPFFreq\" 9 9 9 9 9"},
       {"count 3", "complete"},
       [](const UnitSettings& s, std::int32_t) {
         // The HPFFreq line ends the set as index 2 although its nines reach none of these fields.
         EXPECT_EQ(s.highPassXExtent, 8);
         EXPECT_EQ(s.highPassYExtent, 2);
         EXPECT_EQ(s.phantomXExtent, 4);
         EXPECT_EQ(s.phantomYExtent, 4);
         EXPECT_EQ(s.gainXExtent, 0);
       }},
      {"description number that does not read keeps the field",
       {"OK prminfo 0 IO:Current/InCh/HAGain 16 1 0 60", "OK prminfo 0 IO:Current/InCh/HAGain x 2"},
       {},
       [](const UnitSettings& s, std::int32_t) {
         // The second line's x cannot be read and leaves the 16 in place, while its 2 still
         // replaces the earlier y extent of 1.
         EXPECT_EQ(s.gainXExtent, 16);
         EXPECT_EQ(s.gainYExtent, 2);
       }},
      {"gain with x extent 16",
       {"OK prminfo 0 IO:Current/InCh/HAGain 16 1 0 60",
        "NOTIFY set IO:Current/InCh/HAGain 3 1 30"},
       {"gain 19 30"},
       nullptr},
      {"gain before the extent is known",
       {"NOTIFY set IO:Current/InCh/HAGain 3 1 30"},
       {"gain 3 30"},
       nullptr},
      {"negative gain, quoted address",
       {"NOTIFY set \"IO:Current/InCh/HAGain\" 15 0 -6"},
       {"gain 15 -6"},
       nullptr},
      {"gain that is not a number", {"NOTIFY set IO:Current/InCh/HAGain 3 0 30dB"}, {}, nullptr},
      {"+48V on, off, other text",
       {"NOTIFY set IO:Current/InCh/48VOn 2 0 1", "NOTIFY set IO:Current/InCh/48VOn 2 0 0",
        "NOTIFY set IO:Current/InCh/48VOn 2 0 on"},
       {"+48V 2 1", "+48V 2 0", "+48V 2 0"},
       nullptr},
      {"high-pass", {"notify SET IO:Current/InCh/HPFOn 7 0 1"}, {"high-pass 7 1"}, nullptr},
      {"master switch in a get reply",
       {"OK get \"IO:Current/Dev/48VMasterOn\" 0 0 1"},
       {"master on"},
       nullptr},
      {"x and y not numbers",
       {"NOTIFY set IO:Current/InCh/HAGain a b 30", "NOTIFY set IO:Current/InCh/HPFOn a b 1",
        "NOTIFY set IO:Current/InCh/48VOn a b 1", "NOTIFY set IO:Current/Dev/48VMasterOn a b 1"},
       {},
       nullptr},
      {"values beyond a byte or a 16-bit word",
       {"OK prminfo 0 IO:Current/InCh/HAGain 16 1 0 60", "NOTIFY set IO:Current/InCh/48VOn 0 16 1",
        "NOTIFY set IO:Current/InCh/HAGain 0 0 65280", "NOTIFY set IO:Current/InCh/HAGain 0 0 -257",
        "NOTIFY set IO:Current/InCh/HAGain 0 0 65279"},
       {"+48V 256 1", "gain 0 65280", "gain 0 -257", "gain 0 65279"},
       nullptr},
      {"set acknowledgement changes nothing",
       {"OK set IO:Current/InCh/HAGain 3 0 30"},
       {},
       nullptr},
      {"error reply and short lines",
       {"ERROR set InvalidArgument", "Ok set", "\"\"\"\"\"OK pr"},
       {},
       nullptr},
      {"input ports",
       {"OK devinfo inputport 16"},
       {},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.inputs, 16); }},
      {"input ports with a trailing word",
       {"OK devinfo inputport 16 x"},
       {},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.inputs, 16); }},
      {"input ports not a number",
       {"OK devinfo inputport 16", "OK devinfo inputport x"},
       {},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.inputs, 0); }},
      {"identity texts trimmed, quotes removed",
       {"OK devinfo devicename   Stage Left \t", "OK devinfo deviceid \"TIO-0042\"",
        "OK devinfo category Tio1608-D", "OK devinfo outputport 8"},
       {},
       [](const UnitSettings& s, std::int32_t) {
         // Blanks and tabs at both ends go, the space inside the name stays.
         EXPECT_EQ(s.deviceName, "Stage Left");
         EXPECT_EQ(s.id, "TIO-0042");
         EXPECT_EQ(s.category, "Tio1608-D");
         EXPECT_EQ(s.outputs, 8);
       }},
      {"keyword one character short",
       {"NOTIFY se IO:Current/InCh/HAGain 3 0 30", "OK prmnu 12", "OK devinfo inputpor 16",
        "OK devinf inputport 16", "O prmnum 12"},
       {},
       [](const UnitSettings& s, std::int32_t n) {
         EXPECT_EQ(s.inputs, 0);
         EXPECT_EQ(n, 0);
       }},
      {"the character after a keyword is skipped unread",
       {"NOTIFY set_IO:Current/InCh/HAGain 3 0 30", "NOTIFY setIO:Current/InCh/HAGain 4 0 30",
        "OK_prmnum 12", "OKprmnum 13", "OK devinfo inputport16"},
       {"gain 3 30", "count 12"},
       [](const UnitSettings& s, std::int32_t n) {
         // The character after "inputport" is dropped whatever it is, so "inputport16" loses its 1
         // and reads 6. For the same reason "OKprmnum 13" becomes "rmnum 13", which matches no
         // keyword and leaves the count at 12.
         EXPECT_EQ(s.inputs, 6);
         EXPECT_EQ(n, 12);
       }},
      {"set acknowledgement of a get reads as the get",
       {"OK set get IO:Current/InCh/48VOn 5 0 1"},
       {"+48V 5 1"},
       nullptr},
      {"count from its first three characters",
       {"OK prmnum 1200", "OK prmnum 0012", "OK prmnum +12"},
       {"count 120", "count 1", "count 12"},
       [](const UnitSettings&, std::int32_t n) { EXPECT_EQ(n, 12); }},
      {"signs and leading zeros in x, y and the value",
       {"NOTIFY set IO:Current/InCh/HAGain +3 0 30",
        "NOTIFY set IO:Current/InCh/HAGain 004 -0 0030",
        "NOTIFY set IO:Current/InCh/HAGain 5 0 +30", "NOTIFY set IO:Current/InCh/HAGain --6 0 30"},
       {"gain 3 30", "gain 4 30", "gain 5 30"},
       nullptr},
      {"numbers beyond 32 bits",
       {"NOTIFY set IO:Current/InCh/HAGain 2147483648 0 30",
        "NOTIFY set IO:Current/InCh/HAGain 4294967299 0 30",
        "NOTIFY set IO:Current/InCh/HAGain 3 4294967296 30",
        "NOTIFY set IO:Current/InCh/HAGain 6 0 2147483648", "OK devinfo inputport 99999999999",
        "OK devinfo outputport -2147483648"},
       {"gain 3 30"},
       [](const UnitSettings& s, std::int32_t) {
         // The port count that does not fit gives 0, not a wrapped number. The smallest 32-bit
         // value is written as a subtraction because 2147483648 is no int literal.
         EXPECT_EQ(s.inputs, 0);
         EXPECT_EQ(s.outputs, -2147483647 - 1);
       }},
      {"keywords and addresses without regard to case",
       {"oK DevInfo InputPort 16", "NoTiFy SeT io:current/inch/48von 1 0 1"},
       {"+48V 1 1"},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.inputs, 16); }},
      {"bytes above 0x7F",
       {"OK devinfo devicename B\xFChne"},
       {},
       [](const UnitSettings& s, std::int32_t) { EXPECT_EQ(s.deviceName, "B\xEF\xBF\xBDhne"); }},
  };
}

}  // namespace

// Every case gets its own parser, since extents and counts learned from one case would change the
// channels and completions of the next.
TEST(ReplyGrammar, TableOfLines) {
  for (const GrammarCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reported;
    ReplyParser parser([&](const ParsedReply& reply) {
      // Without this filter a single gain notification would also add its "notification: ..." text
      // ahead of "gain 19 30".
      if (reply.kind != ParsedReply::Kind::Answer && reply.kind != ParsedReply::Kind::Notification)
        reported.push_back(Text(reply));
    });
    for (const std::string& line : c.lines) parser.HandleLine(line);
    EXPECT_EQ(reported, c.reported);
    // Calling an empty std::function throws, and many cases pass nullptr.
    if (c.check) c.check(parser.Settings(), parser.ParamCount());
  }
}

// Each answer follows what it told, so that the line it answers is still the oldest unanswered
// while its value is taken in; a notification goes before its value.
TEST(ReplyGrammar, AnswersRefusalsAndNotificationsInTheirOrder) {
  // Each pair holds the lines sent and all reports expected. A set acknowledgement gives just an
  // answer, a get reply its value first. A refusal drops the command word after ERROR, but a lone
  // word is kept as the reason. In that reason the control byte 01 is shown as an escape and FF
  // becomes the replacement character. Lines with too few words give no report at all, not even an
  // answer.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"OK set IO:Current/InCh/HAGain 3 0 30"}, {"answer"}},
      {{"OK get \"IO:Current/InCh/HAGain\" 3 0 40"}, {"gain 3 40", "answer"}},
      {{"ERROR set InvalidArgument"}, {"refused: InvalidArgument"}},
      {{"error prminfo  UnknownAddress  "}, {"refused: UnknownAddress"}},
      {{"ERROR InvalidArgument"}, {"refused: InvalidArgument"}},
      {{"ERROR set Bad\x01\xFF"}, {"refused: Bad\\x01\xEF\xBF\xBD"}},
      {{"NOTIFY set \"IO:Current/InCh/48VOn\" 2 0 1"},
       {"notification: NOTIFY set \"IO:Current/InCh/48VOn\" 2 0 1", "+48V 2 1"}},
      {{"NOTIFY mtr IO:Current/Meter 0 0 -60"},
       {"notification: NOTIFY mtr IO:Current/Meter 0 0 -60"}},
      {{"Ok set", "ERROR", "NOTIFY"}, {}},
  };
  for (const auto& [lines, expected] : cases) {
    std::vector<std::string> reported;
    ReplyParser parser([&](const ParsedReply& reply) { reported.push_back(Text(reply)); });
    for (const std::string& line : lines) parser.HandleLine(line);
    EXPECT_EQ(reported, expected) << lines.front();
  }
}

// A gain description and an input count must not disturb the fields they do not speak of.
TEST(ReplyGrammar, UntouchedFieldsStayEmpty) {
  ReplyParser parser([](const ParsedReply&) {});
  parser.HandleLine("OK prminfo 0 IO:Current/InCh/HAGain 16 1 0 60 10");
  parser.HandleLine("OK devinfo inputport 16");
  const UnitSettings& s = parser.Settings();
  EXPECT_EQ(s.outputs, 0);
  EXPECT_EQ(s.id, "");
}

// The whole text has to be one number that fits 32 bits, with blanks allowed in front but not
// behind and at most one sign directly before the digits. An empty optional keeps unreadable text
// apart from a real 0. Leading zeros do not count towards the size.
TEST(ReplyGrammar, StrictNumbers) {
  const std::vector<std::pair<const char*, std::optional<std::int32_t>>> cases = {
      {"12", 12},
      {"  12", 12},
      {"+7", 7},
      {"-6", -6},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", {}},
      {"12 ", {}},
      {"1x", {}},
      {"", {}},
      {"-", {}},
      {" ", {}},
      {"0x10", {}},
      {"- 1", {}},
      {"0012", 12},
      {"-0", 0},
      {"000000000000000000002147483647", 2147483647},
      {"-2147483649", {}},
      {"4294967296", {}},
      {"+-1", {}},
      {"++1", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StrictNumber(text), expected) << text;
}

// Trailing text is tolerated and a number that cannot be read becomes 0. The minus sign survives
// only when nothing follows the digits: "-5" is -5, but "-12x" is 12, and "-2147483648x" is 0
// because 2147483648 does not fit without its sign.
TEST(ReplyGrammar, LenientNumbers) {
  const std::vector<std::pair<const char*, std::int32_t>> cases = {
      {"16", 16},
      {"16 x", 16},
      {"x", 0},
      {"", 0},
      {"-12x", 12},
      {" 7abc", 7},
      {"-5", -5},
      {"+3;", 3},
      {"99999999999", 0},
      {"2147483647z", 2147483647},
      {"-2147483648x", 0},
      {"+0007;", 7},
      {"4294967296", 0},
      {"--5", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LenientNumber(text), expected) << text;
}
