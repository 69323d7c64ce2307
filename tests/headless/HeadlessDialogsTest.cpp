#include <gtest/gtest.h>

#include "headless/HeadlessDialogs.h"

namespace {

struct MessageCase {
  unsigned flags;
  int answer;
  std::string logged;
};

// Nobody can answer without a window: a question gets the answer that changes nothing, and a
// message is a log line, unless it is an error the bridge has logged already.
TEST(HeadlessDialogs, MessagesBecomeLogLinesAndQuestionsChangeNothing) {
  const std::vector<MessageCase> table = {
      {platform::kWarningIcon | platform::kYesNo, platform::kAnsweredNo,
       "All Connections will disconnect! Sure to change the port?\n"},
      {platform::kWarningIcon, platform::kAnsweredOk,
       "All Connections will disconnect! Sure to change the port?\n"},
      {platform::kErrorIcon, platform::kAnsweredOk, ""},
  };
  HeadlessDialogs dialogs;
  for (const MessageCase& c : table) {
    testing::internal::CaptureStderr();
    const int answer =
        dialogs.ShowMessage("All Connections will disconnect!\r\n\r\nSure to change the port?",
                            "Change TCP/IP PORT", c.flags);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged) << c.flags;
    EXPECT_EQ(answer, c.answer) << c.flags;
  }
  QString value = "27659";
  EXPECT_FALSE(dialogs.AskText("Change Port", "Enter new port", value));
  EXPECT_EQ(value, "27659");
}

}  // namespace
