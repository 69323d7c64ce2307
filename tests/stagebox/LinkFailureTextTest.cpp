/*
 * Checks the wording for three kinds of trouble: an attempt to connect that failed, an open link
 * that broke, and a start-up that took too long.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "stagebox/LinkFailureText.h"

namespace {

using Kind = tio::LinkFailure::Kind;
using std::chrono::milliseconds;

TEST(LinkFailureText, EachFailureSaysWhyInTheProblemLinesWords) {
  const std::string other = "Connect to 10.0.0.9: Network is unreachable";
  EXPECT_EQ(tio::ConnectFailureText(ECONNREFUSED, "", milliseconds(2000)), "connection refused");
  EXPECT_EQ(tio::ConnectFailureText(ETIMEDOUT, "", milliseconds(2000)), "no answer in 2 s");
  // An error without wording of its own returns the text passed in, unchanged.
  EXPECT_EQ(tio::ConnectFailureText(ENETUNREACH, other, milliseconds(2000)), other);

  struct Case {
    tio::LinkFailure failure;
    std::string text;
  };
  // A reset and a broken pipe read like a close by the unit. Errors without their own wording add
  // the system's text after a colon, and error number 0 leaves that part out.
  const Case cases[] = {
      {{Kind::Closed, 0}, "the unit closed the connection"},
      {{Kind::ReadError, ECONNRESET}, "the unit closed the connection"},
      {{Kind::SendError, EPIPE}, "the unit closed the connection"},
      {{Kind::LineTooLong, 0}, "line longer than 16384 bytes"},
      {{Kind::ReadError, ETIMEDOUT}, "the unit stopped answering"},
      {{Kind::SendError, ETIMEDOUT}, "the unit stopped answering"},
      {{Kind::SendTimedOut, 0}, "the unit took no data for 1 s"},
      {{Kind::ReadError, EHOSTUNREACH}, "reading failed: No route to host"},
      {{Kind::SendError, ENOBUFS}, "sending failed: No buffer space available"},
      {{Kind::ReadError, 0}, "reading failed"},
      {{Kind::None, 0}, "the connection failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tio::LinkFailureText(c.failure), c.text);
  }
  EXPECT_EQ(tio::NotReadyText(milliseconds(5000)), "not ready within 5 s");
  // Less than a second is given in milliseconds, since whole seconds would show 0.
  EXPECT_EQ(tio::NotReadyText(milliseconds(300)), "not ready within 300 ms");
}

}  // namespace
