/*
 * Runs the bridge with XDG_CONFIG_HOME pointing below a plain file, so the settings folder cannot
 * exist there and a save fails. A failure during the run must be logged once and leave the slot
 * start going, while exitSaveFailures must change only when the save made by Stop fails.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/bridge/BridgeFixture.h"

namespace {

class StartupSettings : public testsupport::BridgeFixture {};

// The settings folder's place is taken by a plain file while the bridge runs.
TEST_F(StartupSettings, ASaveThatFailsIsLoggedAndOnlyTheSaveAtExitCountsForTheExit) {
  Start();
  const QString home = configHome.Path();
  QFile blocker(home + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString blocked =
      "Settings not saved: Not a directory (" + home + "/plain-file/MERLOX SOFT/VELDANE.conf)";
  qputenv("XDG_CONFIG_HOME", (home + "/plain-file").toUtf8());
  dialogs.inputAnswers = {QString("127.0.0.33")};
  bridge->SetSlotAddress(1);
  EXPECT_EQ(CountLog(blocked), 1);
  EXPECT_TRUE(LogHas("Starting TIO 2 127.0.0.33")) << "the run goes on";

  // With the real folder back before Stop, the exit save succeeds and the count stays 0.
  qputenv("XDG_CONFIG_HOME", home.toUtf8());
  Stop();
  EXPECT_EQ(exitSaveFailures, 0);
  EXPECT_EQ(StoredString("TIO_IP_1"), "127.0.0.33")
      << "the exit saves what the failed save could not";

  Start();
  qputenv("XDG_CONFIG_HOME", (home + "/plain-file").toUtf8());
  Stop();
  EXPECT_EQ(exitSaveFailures, 1);
  EXPECT_EQ(CountLog(blocked), 1);
}

}  // namespace
