#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>

#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"

namespace {

// A file system of 64 KiB that only this test sees: a tmpfs in a mount namespace of its own, which
// a child process holds for the object's lifetime and which goes with it. A program started
// through EnterArguments runs inside it; the test reaches its files through the child's root.
class SmallFileSystem {
 public:
  SmallFileSystem() {
    holder.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                             "mount -t tmpfs -o size=64k vorenta-test \"$0\" && echo mounted && "
                             "exec cat",
                             mountPoint.path()});
    mounted = holder.waitForReadyRead(5000) && holder.readAll() == "mounted\n";
  }
  ~SmallFileSystem() {
    holder.kill();
    holder.waitForFinished(5000);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted; }
  // A path as the programs inside see it.
  QString Root() const { return mountPoint.path(); }
  QString Inside(const QString& name) const { return Root() + "/" + name; }
  // The same path as the test reaches it.
  QString FromTest(const QString& name) const {
    return "/proc/" + QString::number(holder.processId()) + "/root" + Inside(name);
  }
  // What starts a program inside, in front of its own command.
  QStringList EnterArguments() const {
    return {"--mount=/proc/" + QString::number(holder.processId()) + "/ns/mnt", "--"};
  }
  // Fills what is left with a file of its own; false when the file system never said it is full.
  bool Fill() const {
    const QByteArray path = QFile::encodeName(FromTest("filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const QByteArray block(4096, 'x');
    bool full = false;
    for (int i = 0; i < 64 && !full; ++i)
      full = ::write(fd, block.constData(), block.size()) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  QTemporaryDir mountPoint;
  QProcess holder;
  bool mounted = false;
};

struct RunMode {
  const char* name;
  QStringList arguments;
};

class FullDisk : public ::testing::TestWithParam<RunMode> {};

// The disk fills while the program runs; its exit cannot write the settings.
TEST_P(FullDisk, AtExitTheOldSettingsStayAsTheyWereAndTheFailureIsReported) {
  if (getuid() != 0) GTEST_SKIP() << "a file system of the test's own needs root";
  SmallFileSystem disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
  const QString settings = "MERLOX SOFT/VELDANE.conf";
  ASSERT_TRUE(QDir().mkpath(disk.FromTest("MERLOX SOFT")));
  QByteArray good = "; written by hand\n\"Savestart\"=dword:0\n\"TIO_IP_0\"=\"127.0.0.1\"\n";
  good +=
      QString("\"PORT\"=dword:%1\n").arg(testsupport::FreeTcpPort(), 8, 16, QChar('0')).toUtf8();
  for (int n = 0; n < 64; ++n) good += "\"Werte " + QByteArray::number(n) + "\"=dword:2a\n";
  {
    QFile file(disk.FromTest(settings));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(good), good.size());
  }

  VorentaProcess vorenta;
  vorenta.Start("/usr/bin/nsenter",
                disk.EnterArguments() << VORENTA_BINARY_DIR "/Vorenta" << GetParam().arguments,
                disk.Root());
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"Current network port: "}))
      << vorenta.Errors().toStdString();
  ASSERT_TRUE(disk.Fill());
  ASSERT_TRUE(vorenta.Terminate());

  EXPECT_EQ(vorenta.ExitCode(), 3) << vorenta.Errors().toStdString();
  EXPECT_EQ(vorenta.Errors().count("Settings not saved: "), 1) << vorenta.Errors().toStdString();
  EXPECT_TRUE(vorenta.Errors().contains("\nSettings not saved: No space left on device (" +
                                        disk.Inside(settings).toUtf8() + ")\n"))
      << vorenta.Errors().toStdString();
  QFile file(disk.FromTest(settings));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), good);
  EXPECT_EQ(QDir(disk.FromTest("MERLOX SOFT"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"VELDANE.conf"})
      << "no new file is left, and the lock went at exit";
}

void PrintTo(const RunMode& mode, std::ostream* out) {
  *out << mode.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, FullDisk,
                         ::testing::Values(RunMode{"Headless", {"--headless"}},
                                           RunMode{"Window", {}}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
