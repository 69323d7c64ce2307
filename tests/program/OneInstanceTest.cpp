/*
 * Starts real program processes on one settings folder and checks that a lock file beside the
 * settings file lets one of them run at a time. The fixture's first process owns the folder; a
 * test passes that folder's path to a later process to make the two compete, or leaves it out to
 * keep them apart. Tests wait for the port line on standard error before they look at the lock,
 * whose first line is the holder's process id. Termination is checked too, since a regular exit
 * removes the lock and a kill does not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"

namespace {

// Only the start of the line: the port number follows it, so the same wait fits whatever free port
// a test was given.
const QByteArray kRunning = "Current network port: ";

// Hidden files count, so that a stray file left by a refused start shows up whatever its name.
// Only names are compared; changed contents need a check of their own.
QStringList FolderEntries(const QString& settingsFile) {
  return QDir(QFileInfo(settingsFile).absolutePath()).entryList(QDir::Files | QDir::Hidden);
}

// A missing lock file and an empty one both give an empty array, so absence has to be tested with
// QFile::exists().
QByteArray LockText(const QString& settingsFile) {
  QFile file(settingsFile + ".lock");
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Other start-up output is dropped and the line ends are cut off, so expected lines are written
// without a newline. Comparing the whole list also catches a take-over that is reported twice.
QList<QByteArray> TakeOverLines(const VorentaProcess& vorenta) {
  QList<QByteArray> lines;
  for (const QByteArray& line : vorenta.Errors().split('\n'))
    if (line.startsWith("Lock file ")) lines << line;
  return lines;
}

// The Vorenta program, running with the settings of the test's folder.
class OneInstance : public ::testing::Test {
 protected:
  // The 42 is a marker: tests read it back after the exit to see that the stored settings came
  // through the run.
  void SetUp() override {
    first.configHome.StoreInteger("PORT", testsupport::FreeTcpPort());
    first.configHome.StoreInteger("Savestart", 0);
    first.configHome.StoreInteger("Werte 5", 42);
  }
  // A fatal assertion in here leaves only this function; the test that called it goes on, with the
  // failure recorded.
  void StartFirst() {
    first.Start("Vorenta");
    ASSERT_TRUE(first.WaitForOutput(QProcess::StandardError, {kRunning}))
        << first.Errors().toStdString();
  }
  QString SettingsFile() const { return first.configHome.SettingsFile(); }
  QByteArray LockPath() const { return SettingsFile().toUtf8() + ".lock"; }

  // As a fixture member it outlives the processes declared inside a test, which matters because
  // they may use its settings folder.
  VorentaProcess first;
};

TEST_F(OneInstance, ASecondStartWithTheSameSettingsIsRefusedAndChangesNothing) {
  StartFirst();
  const qint64 firstPid = first.ProcessId();
  // Both snapshots are taken once the first instance is up, so its lock file and whatever it wrote
  // at start belong to the expected state.
  const QByteArray settingsBefore = first.configHome.SettingsText();
  const QStringList entriesBefore = FolderEntries(SettingsFile());
  const QByteArray alreadyRuns = "Vorenta already runs with the settings file " +
                                 SettingsFile().toUtf8() + " (process " +
                                 QByteArray::number(firstPid) + ").";
  // A second window start brings the running window to the front instead.
  const struct {
    // An empty list is a start with a window. It exits with 0 because showing the running window
    // does what the user wanted; without a window the refusal is an error, 1.
    QStringList arguments;
    int exitCode;
    QByteArray errors;
  } starts[] = {{{}, 0, alreadyRuns + " Its window is shown.\n"},
                {{"--headless"}, 1, alreadyRuns + "\n"}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.arguments.join(' ').toStdString());
    VorentaProcess second;
    second.Start("Vorenta", start.arguments, first.configHome.Path());
    ASSERT_TRUE(second.WaitForExit(5000));
    EXPECT_EQ(second.ExitCode(), start.exitCode);
    EXPECT_EQ(second.Errors(), start.errors) << "one line, and no start-up line after it";
    EXPECT_TRUE(second.Output().isEmpty());
    EXPECT_EQ(first.configHome.SettingsText(), settingsBefore);
    EXPECT_EQ(FolderEntries(SettingsFile()), entriesBefore);
  }
  // The newline makes the match exact: without it, process 1234 would also be found in a lock that
  // begins with 12345. The check comes after the refused starts, to show that they did not write
  // their own id.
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
  // QFile::copy() carries the permissions over, so the copy can be executed.
  ASSERT_TRUE(QFile::copy(VORENTA_BINARY_DIR "/Vorenta", installed));
  first.Start(installed, {"--headless"});
  ASSERT_TRUE(first.WaitForOutput(QProcess::StandardError, {kRunning}))
      << first.Errors().toStdString();
  VorentaProcess second;
  // The build's program meets a lock held by the copy. Were the holder judged by an exact match of
  // the command name, this start would take the lock over instead of exiting with 1.
  second.Start("Vorenta", {"--headless"}, first.configHome.Path());
  ASSERT_TRUE(second.WaitForExit(5000));
  EXPECT_EQ(second.ExitCode(), 1) << second.Errors().toStdString();
  ASSERT_TRUE(first.Terminate());
  EXPECT_TRUE(first.ExitedCleanly());
}

TEST_F(OneInstance, TheLockOfAKilledInstanceIsTakenOver) {
  StartFirst();
  // Noted before the kill, because the take-over line must name the dead holder and not the
  // process that replaces it.
  const qint64 killedPid = first.ProcessId();
  // SIGKILL cannot be caught, so the program gets no chance to remove its lock file.
  first.Signal(SIGKILL);
  ASSERT_TRUE(first.WaitForExit(5000));
  ASSERT_TRUE(QFile::exists(SettingsFile() + ".lock")) << "the killed instance left its lock";
  VorentaProcess next;
  next.Start("Vorenta", {"--headless"}, first.configHome.Path());
  ASSERT_TRUE(next.WaitForOutput(QProcess::StandardError, {kRunning}))
      << next.Errors().toStdString();
  EXPECT_EQ(TakeOverLines(next),
            QList<QByteArray>{"Lock file " + LockPath() + " left behind by process " +
                              QByteArray::number(killedPid) + ": taken over"});
  EXPECT_TRUE(LockText(SettingsFile()).startsWith(QByteArray::number(next.ProcessId()) + "\n"));
  ASSERT_TRUE(next.Terminate());
  EXPECT_TRUE(next.ExitedCleanly()) << next.Errors().toStdString();
}

// The id is read before the wait because QProcess reports 0 once the process has finished. The
// wait also collects the child, so that it does not linger as a zombie under that id.
qint64 PidOfAnEndedProcess() {
  QProcess ended;
  ended.start("true");
  const qint64 pid = ended.processId();
  ended.waitForFinished(5000);
  return pid;
}

// What a power cut, a killed instance or anyone who may write the folder can leave there: no live
// process holds such a lock file, so it stops no start.
TEST_F(OneInstance, ALockFileThatNoLiveProcessHoldsIsTakenOverWithOneLine) {
  const QByteArray unreadable = " could not be read: taken over";
  // The test's own process is certain to be alive during the test and is not Vorenta, so a check
  // for a live id alone would wrongly respect this lock.
  const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
  const QByteArray endedPid = QByteArray::number(PidOfAnEndedProcess());
  const struct {
    const char* name;
    QByteArray content;
    // The text expected after the lock file's path in the take-over line.
    QByteArray reported;
    QStringList arguments;
  } cases[] = {
      {"empty", "", unreadable, {}},
      {"empty, without a window", "", unreadable, {"--headless"}},
      {"noise", QByteArray("\x8f\x00\xff\n-12\nVorenta\n\x1b[2J", 16), unreadable, {"--headless"}},
      {"a process that ended",
       endedPid + "\nVorenta\nhost\n",
       " left behind by process " + endedPid + ": taken over",
       {"--headless"}},
      {"a live process that is not Vorenta",
       ownPid + "\nVorenta\n",
       " left behind by process " + ownPid + ": taken over",
       {"--headless"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile lock(SettingsFile() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(c.content);
    // Flushes the buffered content to disk; otherwise the program could start while the file is
    // still empty.
    lock.close();
    // The same object runs every case, and the comparison below expects exactly one take-over
    // line, so Errors() must hold the output of the current run only.
    first.Start("Vorenta", c.arguments);
    ASSERT_TRUE(first.WaitForOutput(QProcess::StandardError, {kRunning}))
        << first.Errors().toStdString();
    EXPECT_EQ(TakeOverLines(first), QList<QByteArray>{"Lock file " + LockPath() + c.reported});
    EXPECT_TRUE(LockText(SettingsFile()).startsWith(QByteArray::number(first.ProcessId()) + "\n"));
    ASSERT_TRUE(first.Terminate());
    EXPECT_TRUE(first.ExitedCleanly()) << first.Errors().toStdString();
    EXPECT_EQ(first.configHome.StoredInteger("Werte 5"), 42);
    EXPECT_FALSE(lock.exists());
  }
}

// A double click beside an autostart: whichever start comes first runs, the other is refused,
// also when both find a lock file left behind and would take it over.
TEST_F(OneInstance, TwoStartsAtTheSameMomentGiveOneInstance) {
  // Which start wins is a matter of timing, hence the repeats: rounds 0, 2 and 4 begin without a
  // lock file, rounds 1, 3 and 5 with an empty one.
  for (int round = 0; round < 6; ++round) {
    const bool leftBehind = round % 2 == 1;
    SCOPED_TRACE(leftBehind ? "a lock file left behind" : "no lock file");
    if (leftBehind) {
      QFile lock(SettingsFile() + ".lock");
      ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    VorentaProcess second;
    // A window start that finds the other running would show a box without a terminal.
    first.withTerminal = true;
    first.Start("Vorenta", {});
    second.Start("Vorenta", {"--headless"}, first.configHome.Path());
    // A negative exit code stands for a process that has not ended. The first one to end is the
    // refused one, and the other must then reach its port line.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return first.ExitCode() >= 0 || second.ExitCode() >= 0; }, 10000));
    VorentaProcess& refused = first.ExitCode() >= 0 ? first : second;
    VorentaProcess& running = first.ExitCode() >= 0 ? second : first;
    ASSERT_TRUE(running.WaitForOutput(QProcess::StandardError, {kRunning}))
        << running.Errors().toStdString();
    ASSERT_TRUE(refused.WaitForExit(5000));
    // Also 1 for the window start, unlike in the test of a second start above: here the instance
    // that runs is headless and has no window to show.
    EXPECT_EQ(refused.ExitCode(), 1);
    const QByteArray alreadyRuns = "Vorenta already runs with the settings file " +
                                   SettingsFile().toUtf8() + " (process " +
                                   QByteArray::number(running.ProcessId()) + ")";
    // The window start tells a running bridge without a window once that one answers.
    EXPECT_THAT(refused.Errors().toStdString(),
                ::testing::AnyOf(alreadyRuns.toStdString() + ".\n",
                                 alreadyRuns.toStdString() + " without a window.\n"));
    EXPECT_EQ(TakeOverLines(running).size(), leftBehind ? 1 : 0);
    ASSERT_TRUE(running.Terminate());
    EXPECT_TRUE(running.ExitedCleanly()) << running.Errors().toStdString();
    // Also the precondition of the next round, which may be one that starts without a lock file.
    EXPECT_FALSE(QFile::exists(SettingsFile() + ".lock"));
  }
}

TEST_F(OneInstance, InstancesWithDifferentSettingsFoldersRunSideBySide) {
  StartFirst();
  VorentaProcess other;
  const int otherPort = testsupport::FreeTcpPort();
  // The number is written as eight hexadecimal digits padded with zeros: port 5000 becomes
  // dword:00001388.
  ASSERT_TRUE(other.configHome.WriteSettingsText(
      QString("\"PORT\"=dword:%1\n").arg(otherPort, 8, 16, QChar('0')).toUtf8()));
  // No folder is passed, so this process uses its own settings and with them a lock file of its
  // own.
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
