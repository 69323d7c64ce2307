/*
 * Runs the program as a process of its own, ends it by signal and then reads the settings file to
 * see what survived. SIGKILL shows what was already stored while running; Terminate() shows what a
 * regular exit keeps. Each test waits for a line of output first, so that the signal does not hit
 * a program still starting.
 */
#include <gtest/gtest.h>

#include <QStringList>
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
  // No exit code runs after this signal, so the address can be in the file only if it was stored
  // before the exit.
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

// The program's own start and exit, with its window and without one, keep what the user chose.
TEST_F(Process, TheWindowSizeAndTheValueDisplayChoiceOutliveARun) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"--headless"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    // Stored anew for each mode, so that the headless run does not depend on what the window run
    // left behind.
    vorenta.configHome.StoreInteger("WindowWidth", 640);
    vorenta.configHome.StoreInteger("WindowHeight", 420);
    vorenta.configHome.StoreInteger("UpdateValueDisplay", 0);
    vorenta.Start("Vorenta", arguments);
    ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"Current network port: "}));
    ASSERT_TRUE(vorenta.Terminate(10000));
    EXPECT_TRUE(vorenta.ExitedCleanly());
    EXPECT_EQ(vorenta.configHome.StoredInteger("WindowWidth"), 640);
    EXPECT_EQ(vorenta.configHome.StoredInteger("WindowHeight"), 420);
    EXPECT_EQ(vorenta.configHome.StoredInteger("UpdateValueDisplay"), 0);
  }
}

}  // namespace
