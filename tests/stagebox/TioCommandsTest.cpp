/*
 * Checks the text of the commands sent to a unit and the parsers that take such requests apart
 * again. A set line is made from a parameter, an x/y address derived from the channel, and a
 * value. The parsers get what follows the command word and return an optional that is empty for a
 * refused request.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stagebox/TioCommands.h"

namespace {

using tio::TioParameter;

TEST(TioCommands, SetLinesFromATable) {
  struct Case {
    TioParameter parameter;
    int gainXExtent;
    int channel;
    int value;
    std::string line;
  };
  // With a positive extent, x is the channel modulo the extent and y the quotient: channel 13 at
  // extent 8 is 5 and 1, channel 9 at extent 4 is 1 and 2. An extent of 0 or below leaves the
  // channel as x with y 0, which also avoids a division by zero.
  const std::vector<Case> cases = {
      {TioParameter::Gain, 16, 5, 42, "set IO:Current/InCh/HAGain 5 0 42"},
      {TioParameter::Gain, 8, 13, -6, "set IO:Current/InCh/HAGain 5 1 -6"},
      {TioParameter::Gain, 0, 13, -16, "set IO:Current/InCh/HAGain 13 0 -16"},
      {TioParameter::Gain, -3, 2, 255, "set IO:Current/InCh/HAGain 2 0 255"},
      {TioParameter::Gain, 16, 15, 0, "set IO:Current/InCh/HAGain 15 0 0"},
      {TioParameter::HighPass, 16, 3, 1, "set IO:Current/InCh/HPFOn 3 0 1"},
      {TioParameter::HighPass, 8, 15, 0, "set IO:Current/InCh/HPFOn 7 1 0"},
      {TioParameter::Phantom, 16, 0, 1, "set IO:Current/InCh/48VOn 0 0 1"},
      {TioParameter::Phantom, 4, 9, 0, "set IO:Current/InCh/48VOn 1 2 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tio::SetCommand(c.parameter, tio::ChannelToXY(c.gainXExtent, c.channel), c.value),
              c.line);
  }
}

// The old content is longer than the new line, so leftovers would show.
TEST(TioCommands, ABuiltLineReplacesWhatTheBufferHeld) {
  std::string line = "set IO:Current/InCh/HAGain 99 99 99999 left over";
  tio::BuildSetCommand(line, TioParameter::Phantom, {1, 0}, 1);
  EXPECT_EQ(line, "set IO:Current/InCh/48VOn 1 0 1");
}

TEST(TioCommands, RequestsReadBackAsBuilt) {
  const std::string set = tio::SetCommand(TioParameter::HighPass, {7, 1}, 1);
  // Skips the four characters of "set ". The view points into the named string, which has to
  // outlive it.
  const auto setRequest = tio::ParseSetArguments(std::string_view(set).substr(4));
  ASSERT_TRUE(setRequest.has_value());
  EXPECT_EQ(setRequest->parameterAddress, "IO:Current/InCh/HPFOn");
  EXPECT_EQ(setRequest->address.x, 7);
  EXPECT_EQ(setRequest->address.y, 1);
  EXPECT_EQ(setRequest->value, 1);

  const std::string get = tio::GetCommand(tio::kMasterPhantomAddress, {0, 0});
  EXPECT_EQ(get, "get IO:Current/Dev/48VMasterOn 0 0");
  const auto getRequest = tio::ParseGetArguments(std::string_view(get).substr(4));
  ASSERT_TRUE(getRequest.has_value());
  EXPECT_EQ(getRequest->parameterAddress, "IO:Current/Dev/48VMasterOn");
  EXPECT_EQ(getRequest->address.x, 0);
  EXPECT_EQ(getRequest->address.y, 0);
}

// Repeated blanks are fine, but there must be exactly an address, x, y and a value, and a plus
// sign is refused here although StrictNumber accepts one.
TEST(TioCommands, SetArgumentsAUnitRefuses) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"IO:Current/InCh/HAGain  3   0 -6", true},       {"IO:Current/InCh/HAGain 3 0", false},
      {"IO:Current/InCh/HAGain 3 0 1 1", false},        {"IO:Current/InCh/HAGain 3 y 1", false},
      {"IO:Current/InCh/HAGain 3 0 +1", false},         {"IO:Current/InCh/HAGain 3 0 1dB", false},
      {"IO:Current/InCh/HAGain 3 0 2147483648", false}, {"", false},
  };
  for (const auto& [arguments, accepted] : cases) {
    EXPECT_EQ(tio::ParseSetArguments(arguments).has_value(), accepted) << arguments;
  }
  // A get has no value, so a fourth word is refused.
  EXPECT_FALSE(tio::ParseGetArguments("IO:Current/InCh/HAGain 3 0 1").has_value());
}

TEST(TioCommands, MissingStartUpRepliesAreNamedInRequestOrder) {
  EXPECT_EQ(tio::MissingRepliesText(tio::kAllHandshakeReplies),
            "devinfo deviceid, get IO:Current/Dev/48VMasterOn, devinfo inputport, "
            "devinfo outputport, devinfo category, devinfo devicename, prmnum, prminfo");
  // The names follow the order of the requests, not the order in which the bits are combined.
  EXPECT_EQ(tio::MissingRepliesText(tio::kReplyParamInfo | tio::kReplyInputs),
            "devinfo inputport, prminfo");
  EXPECT_EQ(tio::MissingRepliesText(0), "");
}

}  // namespace
