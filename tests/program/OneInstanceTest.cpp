#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"

namespace {

const QByteArray kRunning = "Current network port: ";

QStringList FolderEntries(const QString& settingsFile) {
  return QDir(QFileInfo(settingsFile).absolutePath()).entryList(QDir::Files | QDir::Hidden);
}

QByteArray LockText(const QString& settingsFile) {
  QFile file(settingsFile + ".lock");
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Vorenta program, running with the settings of the test's folder.
class OneInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    first.configHome.StoreInteger("PORT", testsupport::FreeTcpPort());
    first.configHome.StoreInteger("Savestart", 0);
    first.configHome.StoreInteger("Werte 5", 42);
  }
  void StartFirst() {
    first.Start("Vorenta");
    ASSERT_TRUE(first.WaitForOutput(QProcess::StandardError, {kRunning}))
        << first.Errors().toStdString();
  }
  QString SettingsFile() const { return first.configHome.SettingsFile(); }

  VorentaProcess first;
};

TEST_F(OneInstance, ASecondStartWithTheSameSettingsIsRefusedAndChangesNothing) {
  StartFirst();
  const qint64 firstPid = first.ProcessId();
  const QByteArray settingsBefore = first.configHome.SettingsText();
  const QStringList entriesBefore = FolderEntries(SettingsFile());
  for (const QStringList& arguments : {QStringList{}, QStringList{"--headless"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    VorentaProcess second;
    second.Start("Vorenta", arguments, first.configHome.Path());
    ASSERT_TRUE(second.WaitForExit(5000));
    EXPECT_EQ(second.ExitCode(), 1);
    const QByteArray expected = "Vorenta already runs with the settings file " +
                                SettingsFile().toUtf8() + " (process " +
                                QByteArray::number(firstPid) + ").\n";
    EXPECT_EQ(second.Errors(), expected) << "one line, and no start-up line after it";
    EXPECT_TRUE(second.Output().isEmpty());
    EXPECT_EQ(first.configHome.SettingsText(), settingsBefore);
    EXPECT_EQ(FolderEntries(SettingsFile()), entriesBefore);
  }
  EXPECT_TRUE(LockText(SettingsFile()).startsWith(QByteArray::number(firstPid) + "\n"));
  ASSERT_TRUE(first.Terminate());
  EXPECT_TRUE(first.ExitedCleanly());
  EXPECT_EQ(first.configHome.StoredInteger("Werte 5"), 42);
  EXPECT_FALSE(QFile::exists(SettingsFile() + ".lock")) << "a regular exit lets the lock go";
}

// Installed, the command is "vorenta"; the build's program is "Vorenta". Either holds the lock
// against the other.
TEST_F(OneInstance, AnInstanceStartedUnderAnotherCommandNameKeepsItsLock) {
  QTemporaryDir folder;
  const QString installed = folder.filePath("vorenta");
  ASSERT_TRUE(QFile::copy(VORENTA_BINARY_DIR "/Vorenta", installed));
  first.Start(installed, {"--headless"});
  ASSERT_TRUE(first.WaitForOutput(QProcess::StandardError, {kRunning}))
      << first.Errors().toStdString();
  VorentaProcess second;
  second.Start("Vorenta", {"--headless"}, first.configHome.Path());
  ASSERT_TRUE(second.WaitForExit(5000));
  EXPECT_EQ(second.ExitCode(), 1) << second.Errors().toStdString();
  ASSERT_TRUE(first.Terminate());
  EXPECT_TRUE(first.ExitedCleanly());
}

TEST_F(OneInstance, TheLockOfAKilledInstanceIsTakenOver) {
  StartFirst();
  first.Signal(SIGKILL);
  ASSERT_TRUE(first.WaitForExit(5000));
  ASSERT_TRUE(QFile::exists(SettingsFile() + ".lock")) << "the killed instance left its lock";
  VorentaProcess next;
  next.Start("Vorenta", {"--headless"}, first.configHome.Path());
  ASSERT_TRUE(next.WaitForOutput(QProcess::StandardError, {kRunning}))
      << next.Errors().toStdString();
  EXPECT_TRUE(LockText(SettingsFile()).startsWith(QByteArray::number(next.ProcessId()) + "\n"));
  ASSERT_TRUE(next.Terminate());
  EXPECT_TRUE(next.ExitedCleanly()) << next.Errors().toStdString();
}

TEST_F(OneInstance, InstancesWithDifferentSettingsFoldersRunSideBySide) {
  StartFirst();
  VorentaProcess other;
  const int otherPort = testsupport::FreeTcpPort();
  ASSERT_TRUE(other.configHome.WriteSettingsText(
      QString("\"PORT\"=dword:%1\n").arg(otherPort, 8, 16, QChar('0')).toUtf8()));
  other.Start("Vorenta", {"--headless"});
  ASSERT_TRUE(other.WaitForOutput(QProcess::StandardError, {kRunning}))
      << other.Errors().toStdString();
  EXPECT_TRUE(other.Errors().contains(kRunning + QByteArray::number(otherPort)));
  ASSERT_TRUE(other.Terminate());
  ASSERT_TRUE(first.Terminate());
  EXPECT_TRUE(other.ExitedCleanly());
  EXPECT_TRUE(first.ExitedCleanly());
}

}  // namespace
