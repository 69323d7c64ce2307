#include <gtest/gtest.h>

#include <csignal>

#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"

namespace {

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    vorenta.configHome.StoreInteger("PORT", testsupport::FreeTcpPort());
    vorenta.configHome.StoreInteger("Savestart", 0);
    vorenta.configHome.StoreInteger("Werte 5", 42);
  }

  VorentaProcess vorenta;
};

TEST_F(Process, ASlotAddressSurvivesAKillRightAfterTheDialog) {
  vorenta.Start("vorenta-scripted", {"2", "127.0.0.77"});
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardOutput, {"ready"}));
  vorenta.Signal(SIGKILL);
  ASSERT_TRUE(vorenta.WaitForExit(5000));
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_2"), "127.0.0.77");
}

TEST_F(Process, SigtermIsARegularExitThatSavesTheSettings) {
  vorenta.Start("Vorenta");
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"Current network port: "}));
  ASSERT_TRUE(vorenta.Terminate(10000));
  EXPECT_TRUE(vorenta.ExitedCleanly());
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 5"), 42);
  EXPECT_TRUE(vorenta.configHome.StoredString("MyIp")) << "written by the exit, not by us";
}

}  // namespace
