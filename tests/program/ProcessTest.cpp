#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "tests/support/Wait.h"

namespace {

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    platform::RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kSettingsKey, true));
    key.WriteInteger("PORT", testsupport::FreeTcpPort());
    key.WriteInteger("Savestart", 0);
    key.WriteInteger("Werte 5", 42);
    ASSERT_TRUE(key.CloseKey());
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }
  std::string Stored(const std::string& name) {
    platform::RegistryKey key;
    if (!key.OpenKeyReadOnly(kSettingsKey) || !key.ValueExists(name)) return "<missing>";
    return key.ReadString(name);
  }
  bool WaitForOutput(QProcess::ProcessChannel channel, const QByteArray& text) {
    program.setReadChannel(channel);
    return testsupport::WaitUntil(
        [&] {
          output += channel == QProcess::StandardOutput ? program.readAllStandardOutput()
                                                        : program.readAllStandardError();
          return output.contains(text);
        },
        10000);
  }

  QTemporaryDir configHome;
  QProcess program;
  QByteArray output;
};

TEST_F(Process, ASlotAddressSurvivesAKillRightAfterTheDialog) {
  program.start(VORENTA_BINARY_DIR "/vorenta-scripted", {"2", "127.0.0.77"});
  ASSERT_TRUE(WaitForOutput(QProcess::StandardOutput, "ready"));
  ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
  ASSERT_TRUE(program.waitForFinished(5000));
  EXPECT_EQ(Stored("TIO_IP_2"), "127.0.0.77");
}

TEST_F(Process, SigtermIsARegularExitThatSavesTheSettings) {
  program.start(VORENTA_BINARY_DIR "/Vorenta", {});
  ASSERT_TRUE(WaitForOutput(QProcess::StandardError, "Current network port: "));
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  platform::RegistryKey key;
  ASSERT_TRUE(key.OpenKeyReadOnly(kSettingsKey));
  EXPECT_EQ(key.ReadInteger("Werte 5"), 42);
  EXPECT_TRUE(key.ValueExists("MyIp")) << "written by the exit, not by us";
}

}  // namespace
