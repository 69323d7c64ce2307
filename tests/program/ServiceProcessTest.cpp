#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

// The service manager's end of the notify protocol: a datagram socket that the program is told of
// in NOTIFY_SOCKET, read without waiting.
class NotifySocket {
 public:
  NotifySocket() : socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    path = folder.filePath("notify").toStdString();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound = socket &&
            ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool Usable() const { return bound; }
  QString Path() const { return QString::fromStdString(path); }
  // Every message that has come, in order; each is one or more "NAME=value" lines.
  const std::vector<std::string>& Messages() {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(socket.get(), buffer, sizeof buffer, 0)) >= 0;)
      messages.emplace_back(buffer, static_cast<std::size_t>(n));
    return messages;
  }
  bool WaitFor(const std::string& message, int timeoutMs = 10000) {
    return testsupport::WaitUntil([&] { return Count(message) > 0; }, timeoutMs);
  }
  std::size_t Count(const std::string& message) {
    std::size_t count = 0;
    for (const std::string& m : Messages()) count += m == message ? 1 : 0;
    return count;
  }
  std::string All() {
    std::string all;
    for (const std::string& m : Messages()) all += m + " | ";
    return all;
  }

 private:
  QTemporaryDir folder;
  platform::FileDescriptor socket;
  std::string path;
  bool bound = false;
  std::vector<std::string> messages;
};

// systemd hears when start-up is done, how the console and each slot are as they change, a
// watchdog ping while the bridge runs, and the stop.
TEST(ServiceProcess, SystemdHearsReadyStatusWatchdogAndStopping) {
  faulttest::UnitCable cable;
  if (!cable.Usable()) GTEST_SKIP() << cable.Error();
  NotifySocket notify;
  ASSERT_TRUE(notify.Usable());
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  for (int n = 0; n < 2; ++n) {
    tiosim::Options options;
    options.address = testsupport::UniqueLoopbackAddress();
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    ASSERT_TRUE(units.back()->Start()) << units.back()->LastError();
  }
  const int consolePort = testsupport::FreeTcpPort();
  VorentaProcess vorenta;
  vorenta.configHome.StoreInteger("PORT", consolePort);
  vorenta.configHome.StoreString("MyIp", faulttest::UnitCable::LocalAddress());
  vorenta.configHome.StoreString("TIO_IP_0", units[0]->GetOptions().address);
  vorenta.configHome.StoreString("TIO_IP_1", testsupport::UniqueLoopbackAddress());  // no unit
  vorenta.configHome.StoreString("TIO_IP_2", units[1]->GetOptions().address);
  vorenta.withoutDisplay = true;
  vorenta.extraEnvironment = {{"NOTIFY_SOCKET", notify.Path()}, {"WATCHDOG_USEC", "1000000"}};
  vorenta.Start("Vorenta", {"--headless"});
  const auto errors = [&] { return vorenta.Errors().toStdString() + notify.All(); };

  ASSERT_TRUE(notify.WaitFor("READY=1")) << errors();
  // Told after the lines of start-up: the server listens and every slot has been started.
  vorenta.WaitForOutput(QProcess::StandardError, {"Starting TIO 3 "}, 1000);
  EXPECT_TRUE(vorenta.Errors().contains("Server start: ")) << errors();
  EXPECT_TRUE(vorenta.Errors().contains("Starting TIO 3 ")) << errors();

  const std::string slotStates =
      "TIO 1 ready, TIO 2 no connection (trying), TIO 3 ready, TIO 4 not assigned";
  EXPECT_TRUE(notify.WaitFor("STATUS=console not connected (port " + std::to_string(consolePort) +
                             "); " + slotStates))
      << errors();
  sacsend::Client console;
  console.Connect("127.0.0.1", consolePort);
  EXPECT_TRUE(notify.WaitFor("STATUS=console 127.0.0.1 connected; " + slotStates)) << errors();
  console.Close();
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        return notify.Count("STATUS=console not connected (port " + std::to_string(consolePort) +
                            "); " + slotStates) == 2;
      },
      10000))
      << errors();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return notify.Count("WATCHDOG=1") >= 3; }, 10000))
      << errors();
  std::vector<std::string> statuses;
  for (const std::string& m : notify.Messages())
    if (m.starts_with("STATUS=")) statuses.push_back(m);
  for (std::size_t i = 1; i < statuses.size(); ++i)
    EXPECT_NE(statuses[i], statuses[i - 1]) << "a status is sent when it changes only";

  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << errors();
  EXPECT_EQ(notify.Count("STOPPING=1"), 1U) << errors();
  EXPECT_EQ(notify.Count("READY=1"), 1U) << errors();
}

struct JournalCase {
  const char* name;
  const char* stream;  // the shell's words for JOURNAL_STREAM
  bool marked;         // whether the lines carry their priority
};

// When standard error is the journal each line carries its priority, so that `journalctl -p
// warning` shows the trouble only; a JOURNAL_STREAM that names another file changes nothing.
TEST(ServiceProcess, JournalLinesCarryTheirPriority) {
  const std::vector<JournalCase> cases = {
      {"descriptor 2 is the journal", "$(stat -L -c %d:%i /proc/self/fd/2)", true},
      {"the variable names another stream", "1:1", false},
  };
  const int consolePort = testsupport::FreeTcpPort();
  const int holder = testsupport::HoldTcpPort(consolePort);
  ASSERT_GE(holder, 0);
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    VorentaProcess vorenta;
    vorenta.configHome.StoreInteger("PORT", consolePort);
    vorenta.configHome.StoreInteger("TIO_IP_0", 1);  // the wrong type
    vorenta.withoutDisplay = true;
    // The shell finds the device and inode of the pipe it hands on, as systemd names its stream.
    vorenta.Start("/bin/sh",
                  {"-c", QString("JOURNAL_STREAM=%1 exec \"$0\" --headless").arg(c.stream),
                   VORENTA_BINARY_DIR "/Vorenta"});
    ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"No valid IP address found"}))
        << vorenta.Errors().toStdString();
    ASSERT_TRUE(vorenta.Terminate());
    EXPECT_TRUE(vorenta.ExitedCleanly()) << vorenta.Errors().toStdString();

    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"<6>", "Vorenta " VORENTA_VERSION " starts (process "},
        {"<4>", "Settings: value TIO_IP_0 has the wrong type; using an empty text"},
        {"<6>", "Console port admits: "},
        {"<3>", "Console port " + std::to_string(consolePort) + " could not be opened: "},
        {"<3>", "No valid IP address found. Please check your network settings."},
        {"<6>", "Vorenta stops (process "},
    };
    QStringList lines = QString::fromUtf8(vorenta.Errors()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(wanted.size()))
        << vorenta.Errors().toStdString();
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const std::string head = c.marked ? wanted[i].first : "";
      EXPECT_TRUE(
          lines[static_cast<qsizetype>(i)].toStdString().starts_with(head + wanted[i].second))
          << lines[static_cast<qsizetype>(i)].toStdString();
    }
  }
  ::close(holder);
}

// The run's first line names the build, the process, the mode and the settings file; its last
// says where the settings went, or why they did not.
TEST(ServiceProcess, StartAndStopLinesFrameTheRun) {
  QTemporaryDir folder;
  const QString plainFile = folder.filePath("a-file");
  QFile blocker(plainFile);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  struct Case {
    const char* name;
    QString configHome;  // empty: the test's own
    int exitCode;
  };
  const std::vector<Case> cases = {{"saved", {}, 0},
                                   {"a settings folder that is a file", plainFile, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VorentaProcess vorenta;
    vorenta.withoutDisplay = true;
    vorenta.Start("Vorenta", {"--headless"}, c.configHome);
    ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"No valid IP address found"}));
    const std::string pid = std::to_string(vorenta.ProcessId());
    ASSERT_TRUE(vorenta.Terminate());
    EXPECT_EQ(vorenta.ExitCode(), c.exitCode) << vorenta.Errors().toStdString();
    const std::string file = (c.configHome.isEmpty() ? vorenta.configHome.SettingsFile()
                                                     : c.configHome + "/MERLOX SOFT/VELDANE.conf")
                                 .toStdString();
    const QStringList lines = QString::fromUtf8(vorenta.Errors()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const std::string start = "Vorenta " VORENTA_VERSION " starts (process " + pid +
                              ", headless) with the settings file " + file;
    EXPECT_TRUE(lines.contains(QString::fromStdString(start))) << vorenta.Errors().toStdString();
    const std::string stop =
        "Vorenta stops (process " + pid + "): settings " +
        (c.exitCode == 0 ? "saved to " + file : "not saved: Not a directory (" + file + ")");
    EXPECT_EQ(lines.back().toStdString(), stop);
  }
}

}  // namespace
