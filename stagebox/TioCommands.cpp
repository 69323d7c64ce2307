/*
 * Builds the command lines for a unit and reads set and get arguments back into addresses and
 * numbers. SetCommand and GetCommand write address, x and y in the order in which ReadRequest
 * expects them, so a change to one side needs the same change on the other. Both parsers split the
 * text with SplitWords and refuse it whole when a word is missing, extra or not a number.
 */
#include "stagebox/TioCommands.h"

#include <charconv>

namespace tio {
namespace {

// ParameterAddress indexes this by the enumerator's value, so the order must follow TioParameter.
constexpr std::array<std::string_view, kParameterCount> kParameterAddresses = {
    kGainAddress, kHighPassAddress, kPhantomAddress};

void AppendNumber(std::string& line, int value) {
  // The longest 32-bit number, -2147483648, takes 11 characters, so to_chars has room and its
  // error needs no check.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

void AppendAddress(std::string& line, ChannelAddress address) {
  AppendNumber(line, address.x);
  line.push_back(' ');
  AppendNumber(line, address.y);
}

// The address, x and y that open both requests; empty unless there are `count` words.
std::optional<GetRequest> ReadRequest(const std::vector<std::string_view>& words,
                                      std::size_t count) {
  // Checked before the words are indexed below.
  if (words.size() != count) return std::nullopt;
  const std::optional<int> x = WholeNumber(words[1]);
  const std::optional<int> y = WholeNumber(words[2]);
  if (!x || !y) return std::nullopt;
  return GetRequest{words[0], {*x, *y}};
}

struct ReplyName {
  HandshakeReply reply;
  std::string_view command;
  std::string_view subject;  // after a blank, when there is one
};

// MissingRepliesText names the replies in this order, whatever their bit values.
constexpr std::array<ReplyName, 8> kReplyNames = {{
    {kReplyDeviceId, "devinfo", "deviceid"},
    {kReplyMaster48, "get", kMasterPhantomAddress},
    {kReplyInputs, "devinfo", "inputport"},
    {kReplyOutputs, "devinfo", "outputport"},
    {kReplyCategory, "devinfo", "category"},
    {kReplyDeviceName, "devinfo", "devicename"},
    {kReplyParamCount, "prmnum", {}},
    {kReplyParamInfo, "prminfo", {}},
}};

}  // namespace

std::string_view ParameterAddress(TioParameter parameter) {
  return kParameterAddresses[static_cast<std::size_t>(parameter)];
}

ChannelAddress ChannelToXY(int gainXExtent, int channel) {
  // Without a usable extent the division would fail on 0, so the channel itself becomes x in row
  // 0. With extent 8, channel 11 becomes x 3, y 1.
  if (gainXExtent <= 0) return {channel, 0};
  return {channel % gainXExtent, channel / gainXExtent};
}

void BuildSetCommand(std::string& line, TioParameter parameter, ChannelAddress address, int value) {
  // Assigning replaces what the caller's string held, so one string can serve for many commands
  // and its storage be used again.
  line.assign("set ");
  line.append(ParameterAddress(parameter));
  line.push_back(' ');
  AppendAddress(line, address);
  line.push_back(' ');
  // Gain goes out as it is; for the other parameters anything but 0 becomes 1, so 5 is sent as 1.
  AppendNumber(line, parameter == TioParameter::Gain ? value : (value != 0 ? 1 : 0));
}

std::string SetCommand(TioParameter parameter, ChannelAddress address, int value) {
  std::string line;
  BuildSetCommand(line, parameter, address, value);
  return line;
}

std::string GetCommand(std::string_view parameterAddress, ChannelAddress address) {
  std::string line = "get ";
  line.append(parameterAddress);
  line.push_back(' ');
  AppendAddress(line, address);
  return line;
}

std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  // from_chars takes a minus but no plus or leading blank, and fails on empty text or overflow. It
  // stops quietly at the first other character, so "12a" is caught only by comparing the end.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The words are views into the line's text and must not outlive it.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    // A blank at the very front means an empty word, which is skipped, so a run of blanks
    // separates like a single one.
    if (blank != 0) words.push_back(line.substr(0, blank));
    // Must come before the removal: npos + 1 wraps to 0, nothing would be removed and the loop
    // would not end.
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

std::optional<SetRequest> ParseSetArguments(std::string_view arguments) {
  const std::vector<std::string_view> words = SplitWords(arguments);
  const std::optional<GetRequest> request = ReadRequest(words, 4);
  if (!request) return std::nullopt;
  // ReadRequest has made sure of four words but read only the first three.
  const std::optional<int> value = WholeNumber(words[3]);
  if (!value) return std::nullopt;
  return SetRequest{request->parameterAddress, request->address, *value};
}

std::optional<GetRequest> ParseGetArguments(std::string_view arguments) {
  return ReadRequest(SplitWords(arguments), 3);
}

const std::array<std::string, 4>& StartupCommands() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::array<std::string, 4> commands = {"scpmode encoding utf8",
                                                      "scpmode valuetype raw", "devinfo deviceid",
                                                      GetCommand(kMasterPhantomAddress, {0, 0})};
  return commands;
}

std::string ParamInfoRequest(int index) {
  return "prminfo " + std::to_string(index);
}

std::string MissingRepliesText(std::uint16_t missing) {
  std::string text;
  for (const ReplyName& name : kReplyNames) {
    // With the bits for inputs and parameter count set, the text is "devinfo inputport, prmnum";
    // with none set it is empty.
    if ((missing & name.reply) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name.command;
    if (!name.subject.empty()) {
      text += ' ';
      text += name.subject;
    }
  }
  return text;
}

}  // namespace tio
