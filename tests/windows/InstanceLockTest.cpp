/*
 * Takes, contests and abandons a real lock file on disk to check who gets it and what each side is
 * told. Every lock is built from the same settings path, so all of them compete for one file. Qt's
 * test mode redirects the data location for the length of a case, and the leftover file is removed
 * first, so no case sees what an earlier one left.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/InstanceLock.h"
#include "controller/SettingsStore.h"

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    // This lock is built only to learn the path and is never taken. Test mode has to be on before
    // it, since the path lies under the location that mode redirects.
    QFile::remove(InstanceLock(Settings()).LockPath());
  }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }

  static QString Settings() { return QString::fromStdString(SettingsFilePath()); }
};

TEST_F(InstanceLockTest, TheLockFileLivesBesideTheLocalDataNamedAsTheKey) {
  const QString path = InstanceLock(Settings()).LockPath();
  EXPECT_TRUE(path.endsWith("\\MERLOX SOFT\\VELDANE.lock")) << path.toStdString();
  const QString local = QDir::toNativeSeparators(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  EXPECT_TRUE(path.startsWith(local)) << path.toStdString();
}

TEST_F(InstanceLockTest, ASecondLockIsRefusedAndNamesTheHolderUntilTheFirstGoes) {
  auto first = std::make_unique<InstanceLock>(Settings());
  ASSERT_EQ(first->Take(), InstanceLock::Result::Taken) << first->Problem().toStdString();
  EXPECT_TRUE(first->TakeOverLine().isEmpty());
  EXPECT_TRUE(QFile::exists(first->LockPath()));

  // Both locks belong to this process, so the refusal is per lock object and the holder named is
  // our own process id.
  InstanceLock second(Settings());
  EXPECT_EQ(second.Take(), InstanceLock::Result::HeldByAnother);
  EXPECT_EQ(second.HolderPid(), static_cast<qint64>(GetCurrentProcessId()));

  // Destroying the holder deletes the file, so the third lock finds nothing left behind and has no
  // take-over to report.
  first.reset();
  EXPECT_FALSE(QFile::exists(second.LockPath()));
  InstanceLock third(Settings());
  EXPECT_EQ(third.Take(), InstanceLock::Result::Taken);
  EXPECT_TRUE(third.TakeOverLine().isEmpty());
}

TEST_F(InstanceLockTest, ALockFileThatNoProcessHoldsIsTakenOverAndSaysSo) {
  const QString path = InstanceLock(Settings()).LockPath();
  const struct {
    QByteArray left;
    QString line;
  } cases[] = {
      {"4242\nVorenta.exe\n", "Lock file " + path + " left behind by process 4242: taken over"},
      {"noise", "Lock file " + path + " could not be read: taken over"},
      {"", "Lock file " + path + " could not be read: taken over"},
  };
  // Each pass ends by destroying its lock, which frees the file for the next content. Only a first
  // line holding a number names a process; "noise" and an empty file both count as unreadable, yet
  // are still taken over.
  for (const auto& left : cases) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(left.left);
    file.close();
    InstanceLock lock(Settings());
    ASSERT_EQ(lock.Take(), InstanceLock::Result::Taken) << lock.Problem().toStdString();
    EXPECT_EQ(lock.TakeOverLine(), left.line);
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    // The file is read while the lock is held, so holding it must not shut out readers.
    EXPECT_TRUE(held.readLine().startsWith(QByteArray::number(qint64{GetCurrentProcessId()})));
  }
}

}  // namespace
