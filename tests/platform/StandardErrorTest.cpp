#include <gtest/gtest.h>

#include "platform/StandardError.h"

namespace {

using platform::ErrorReader;
using platform::LogLevel;

// The journal reads a priority in front of each line, a person the time; anyone else gets the
// text exactly as the window's log shows it.
TEST(StandardError, EachReaderGetsItsOwnHeadOnEveryLine) {
  struct Case {
    LogLevel level;
    ErrorReader reader;
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {LogLevel::Error, ErrorReader::Journal, "!-- PROBLEM 1 10.0.0.31",
       "<3>!-- PROBLEM 1 10.0.0.31\n"},
      {LogLevel::Warning, ErrorReader::Journal, "Client 10.0.0.9 refused",
       "<4>Client 10.0.0.9 refused\n"},
      {LogLevel::Info, ErrorReader::Journal, "Starting TIO 1 10.0.0.31",
       "<6>Starting TIO 1 10.0.0.31\n"},
      {LogLevel::Warning, ErrorReader::Journal, "two\nlines", "<4>two\n<4>lines\n"},
      {LogLevel::Error, ErrorReader::Terminal, "Stop Server", "09:05:03.007 Stop Server\n"},
      {LogLevel::Info, ErrorReader::Terminal, "a\nb", "09:05:03.007 a\n09:05:03.007 b\n"},
      {LogLevel::Error, ErrorReader::Other, "<3> as typed", "<3> as typed\n"},
      {LogLevel::Info, ErrorReader::Other, "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::StandardErrorText(c.text, c.level, c.reader, QTime(9, 5, 3, 7)), c.written);
  }
}

}  // namespace
