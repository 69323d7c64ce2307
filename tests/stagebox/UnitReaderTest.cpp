/*
 * Feeds UnitReader pieces of a reply stream cut at arbitrary points and checks what its parser has
 * gathered once lines are complete. Replies reach the callback as they are parsed, while the
 * settings and the handshake replies still missing are read from the parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stagebox/UnitReader.h"

namespace {

// The callback holds this, so a Reading must stay where it was built. Plain answers are left out,
// which keeps the expected lists to the kinds that matter.
struct Reading {
  std::vector<ParsedReply::Kind> reported;
  UnitReader reader{[this](const ParsedReply& reply) {
    if (reply.kind != ParsedReply::Kind::Answer) reported.push_back(reply.kind);
  }};
};

TEST(UnitReader, LinesEndAtLineFeedsWithOrWithoutCarriageReturnAndWaitWhileIncomplete) {
  Reading r;
  EXPECT_TRUE(r.reader.Feed("OK devinfo inputport 1"));
  EXPECT_EQ(r.reader.Parser().Settings().inputs, 0) << "a line begun waits for its end";
  // The number is split across two feeds and must come out as 12. A CR alone does not end the
  // line.
  EXPECT_TRUE(r.reader.Feed("2\r"));
  EXPECT_EQ(r.reader.Parser().Settings().inputs, 0);
  EXPECT_TRUE(r.reader.Feed("\nOK devinfo outputport 8\nOK devinfo category Tio\r\nOK prm"));
  EXPECT_EQ(r.reader.Parser().Settings().inputs, 12);
  EXPECT_EQ(r.reader.Parser().Settings().outputs, 8);
  EXPECT_EQ(r.reader.Parser().Settings().category, "Tio");
  EXPECT_TRUE(r.reader.Feed("num 2\n"));
  EXPECT_EQ(r.reported, std::vector<ParsedReply::Kind>{ParsedReply::Kind::ParamCount});
}

TEST(UnitReader, LineLimitIs16384Bytes) {
  Reading exact;
  // The prefix is 22 bytes, so the text is exactly 16384. The CR is buffered as byte 16385 and
  // must not count against the limit.
  EXPECT_TRUE(exact.reader.Feed("OK devinfo devicename " + std::string(16384 - 22, 'a')));
  EXPECT_TRUE(exact.reader.Feed("\r"));
  EXPECT_TRUE(exact.reader.Feed("\n"));
  EXPECT_EQ(exact.reader.Parser().Settings().deviceName.size(), 16384u - 22);

  Reading longer;
  EXPECT_FALSE(longer.reader.Feed(std::string(16385, 'a') + "\n"));
  Reading unended;
  EXPECT_TRUE(unended.reader.Feed(std::string(16385, 'a'))) << "room for the CR that may end it";
  EXPECT_FALSE(unended.reader.Feed("a"));
}

TEST(UnitReader, HandshakeProgressFollowsTheReplies) {
  Reading r;
  EXPECT_EQ(r.reader.Parser().MissingReplies(), tio::kAllHandshakeReplies);
  r.reader.Feed(
      "OK devinfo deviceid X\nOK get IO:Current/Dev/48VMasterOn 0 0 1\nOK devinfo inputport 16\n"
      "OK devinfo outputport 8\nOK devinfo category C\nOK devinfo devicename N\nOK prmnum 1\n");
  // The prmnum reply announced one parameter, so a single prminfo line completes the handshake.
  EXPECT_EQ(r.reader.Parser().MissingReplies(), tio::kReplyParamInfo);
  r.reader.Feed("OK prminfo 0 IO:Current/InCh/HAGain 16 1 -6 66\n");
  EXPECT_EQ(r.reader.Parser().MissingReplies(), 0);
  EXPECT_EQ(r.reported, (std::vector<ParsedReply::Kind>{ParsedReply::Kind::MasterPhantom,
                                                        ParsedReply::Kind::ParamCount,
                                                        ParsedReply::Kind::ParamsComplete}));
}

}  // namespace
