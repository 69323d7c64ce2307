#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/LoopbackUnits.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

// The Vorenta program as a process, with a settings folder of its own.
class FaultProcess : public ::testing::Test {
 protected:
  void Run(const QString& programConfigHome = {}) {
    vorenta.Start("Vorenta", {}, programConfigHome);
  }
  bool WaitForStartUp() {
    return vorenta.WaitForOutput(QProcess::StandardError,
                                 {"Server start: ", "No valid IP address"});
  }
  std::string Errors() const { return vorenta.Errors().toStdString(); }
  void ExpectCleanExit() {
    EXPECT_TRUE(vorenta.ExitedCleanly());
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "runtime error"})
      EXPECT_FALSE(vorenta.Errors().contains(report)) << Errors();
  }

  VorentaProcess vorenta;
  const testsupport::ScopedConfigHome& configHome = vorenta.configHome;
};

TEST_F(FaultProcess, ASettingsFolderThatCannotBeWrittenIsReportedAtExit) {
  const QString blocker = configHome.Path() + "/blocker";
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a file, not a folder\n");
  }
  Run(blocker + "/config");
  ASSERT_TRUE(WaitForStartUp()) << Errors();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_EQ(vorenta.ExitCode(), 3);
  EXPECT_TRUE(vorenta.Errors().contains("\nSettings not saved: Not a directory (" +
                                        blocker.toUtf8() + "/config/MERLOX SOFT/VELDANE.conf)\n"))
      << Errors();
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "a file, not a folder\n");
}

struct BadSettings {
  const char* name;
  std::function<void(const QString& file)> make;
  QByteArray reported;  // in the start-up line about the file
};

void PrintTo(const BadSettings& bad, std::ostream* out) {
  *out << bad.name;
}

class BadSettingsFile : public FaultProcess, public ::testing::WithParamInterface<BadSettings> {};

// Whatever is found in the settings file's place is reported at start-up and is still there,
// moved aside, after the exit has written the settings.
TEST_P(BadSettingsFile, IsReportedAtStartUpAndFoundIntactAsideAfterTheExit) {
  const BadSettings bad = GetParam();
  const QString file = configHome.SettingsFile();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
  bad.make(file);
  const testsupport::PathPlace before = testsupport::PathPlace::Of(file);
  Run();
  ASSERT_TRUE(WaitForStartUp()) << Errors();
  const QByteArray path = file.toUtf8();
  QByteArray report;
  for (const QByteArray& line : vorenta.Errors().split('\n'))
    if (line.startsWith("Settings: ") && line.contains(path)) report = line;
  EXPECT_TRUE(report.contains(bad.reported)) << Errors();
  EXPECT_TRUE(report.endsWith("; the file is kept aside when the settings are saved")) << Errors();
  ASSERT_TRUE(vorenta.Terminate());
  ExpectCleanExit();

  const QStringList kept = configHome.KeptSettingsCopies();
  ASSERT_EQ(kept.size(), 1);
  EXPECT_TRUE(
      vorenta.Errors().contains("\nSettings: " + path + " kept as " + kept.front().toUtf8() + "\n"))
      << Errors();
  EXPECT_TRUE(testsupport::PathPlace::Of(kept.front()) == before) << "intact";
  EXPECT_TRUE(configHome.StoredInteger("PORT")) << "the settings were written";
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettingsFile,
    ::testing::Values(BadSettings{"BinaryGarbage",
                                  [](const QString& file) {
                                    WriteFile(file, QByteArray("\x7f"
                                                               "ELF\x02\x01\x00\x00\xff\xfe",
                                                               10));
                                  },
                                  "no value can be read from "},
                      BadSettings{"AFolder",
                                  [](const QString& file) {
                                    ASSERT_TRUE(QDir().mkpath(file));
                                    WriteFile(file + "/inside", "kept\n");
                                  },
                                  ": Is a directory"},
                      BadSettings{"ASymbolicLinkLoop",
                                  [](const QString& file) {
                                    const QString other = file + ".loop";
                                    ASSERT_TRUE(QFile::link(other, file));
                                    ASSERT_TRUE(QFile::link(file, other));
                                  },
                                  ": Too many levels of symbolic links"},
                      BadSettings{"LinesThatCannotBeRead",
                                  [](const QString& file) {
                                    WriteFile(
                                        file,
                                        "\"Savestart\"=dword:0\n\"Werte 3\"=dword:\n\x01\x02\n");
                                  },
                                  "2 lines of "}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Connects from loopback and waits until the program closes the connection again.
void RefusedConnects(int port, int count) {
  for (int i = 0; i < count; ++i) {
    testsupport::RawConsole peer("127.0.0.1", port);
    ASSERT_TRUE(peer.connected() && peer.ClosedByServer()) << "connect " << i;
  }
}

TEST_F(FaultProcess, RefusalsAreFoldedOnStandardErrorAndNoCountIsLostAtExit) {
  const int consolePort = testsupport::FreeTcpPort();
  configHome.StoreInteger("PORT", consolePort);
  configHome.StoreString("ConsoleAllow", "10.0.0.0/8");
  Run();
  ASSERT_TRUE(WaitForStartUp()) << Errors();
  const QByteArray refused = "Client 127.0.0.1 refused";
  RefusedConnects(consolePort, 300);
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {refused + " ("}, 15000))
      << "the count when the window ends";
  RefusedConnects(consolePort, 200);
  ASSERT_TRUE(vorenta.Terminate());
  ExpectCleanExit();

  // Each shown line opens a window; a window with repeats ends in one count line.
  int shown = 0, countLines = 0, counted = 0;
  for (const QByteArray& line : vorenta.Errors().split('\n')) {
    if (line == refused) ++shown;
    if (!line.startsWith(refused + " (")) continue;
    ++countLines;
    counted += line.mid(refused.size() + 2).split(' ').front().toInt();
    EXPECT_TRUE(line.endsWith(" s)")) << line.toStdString();
  }
  EXPECT_EQ(counted + shown - countLines, 500) << "every refusal counted once, the last at exit";
  EXPECT_GE(countLines, 2);
  EXPECT_LE(shown, 4) << "a window lasts 10 s";
}

// Streams at full speed: channels 32..47 (a slot without a unit) with gains 100..199 throughout,
// and once, after a first stretch of them, the gain 200 + c for channels 0..7 (slot 0's unit).
// Its thread starts before the program does: the thread sanitizer allows no thread to start
// after a fork.
class FullSpeedConsole {
 public:
  FullSpeedConsole() : thread([this] { WaitAndStream(); }) {}
  ~FullSpeedConsole() {
    {
      std::lock_guard guard(lock);
      stop = true;
    }
    started.notify_all();
    thread.join();
  }
  void Go(int consolePort) {
    {
      std::lock_guard guard(lock);
      port = consolePort;
    }
    started.notify_all();
  }
  int BlocksAfterMarkers() const { return blocksAfterMarkers; }
  bool Failed() const { return failed; }

 private:
  void WaitAndStream() {
    int consolePort;
    {
      std::unique_lock guard(lock);
      started.wait(guard, [&] { return stop || port != 0; });
      if (stop) return;
      consolePort = port;
    }
    Stream(consolePort);
  }
  static sacsend::Words Block(int round) {
    sacsend::Words words;
    for (int i = 0; i < 50; ++i) {
      for (std::uint32_t n = 32; n < 48; ++n)
        words.insert(words.end(), {50000, 8, n, 100 + (round + i + n) % 100});
    }
    return words;
  }
  void Stream(int consolePort) {
    sacsend::Client client;
    try {
      client.Connect("127.0.0.1", consolePort);
    } catch (const std::exception&) {
      failed = true;
      return;
    }
    for (int round = 0; round < 20; ++round) {
      const sacsend::Words block = Block(round);
      if (!client.Send(block.data(), block.size())) return;
    }
    sacsend::Words markers;
    for (std::uint32_t n = 0; n < 8; ++n) markers.insert(markers.end(), {50000, 8, n, 200 + n});
    if (!client.Send(markers.data(), markers.size())) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0; !stop && std::chrono::steady_clock::now() < deadline; ++round) {
      const sacsend::Words block = Block(round);
      if (!client.Send(block.data(), block.size())) return;
      ++blocksAfterMarkers;
    }
  }

  std::mutex lock;  // guards port, and stop's change
  std::condition_variable started;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> blocksAfterMarkers{0};
  std::atomic<bool> failed{false};
  std::thread thread;
};

TEST_F(FaultProcess, SigtermUnderAFullSpeedConsoleSavesTheConsolesLastValues) {
  // The program connects its units only when the host has an address besides loopback.
  std::optional<faulttest::UnitCable> cable;
  if (getuid() == 0) cable.emplace();
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  testsupport::TakeEveryConsoleGain(options);
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  const int consolePort = testsupport::FreeTcpPort();
  configHome.StoreInteger("PORT", consolePort);
  configHome.StoreInteger("Savestart", 0);
  configHome.StoreString("TIO_IP_0", options.address);
  if (cable && cable->Usable())
    configHome.StoreString("MyIp", faulttest::UnitCable::LocalAddress());
  for (int n = 0; n < 64; ++n) {
    configHome.StoreInteger("Werte " + std::to_string(n), 10);
    configHome.StoreInteger("Pad " + std::to_string(n), 0);
    configHome.StoreInteger("Phantom " + std::to_string(n), n % 2);
  }
  FullSpeedConsole console;
  Run();
  // A program that fails to exit must not leave the console blocked in a send at the end.
  const struct KillFirst {
    VorentaProcess& vorenta;
    ~KillFirst() { vorenta.Kill(); }
  } killFirst{vorenta};
  ASSERT_TRUE(WaitForStartUp()) << Errors();
  if (vorenta.Errors().contains("No valid IP address"))
    GTEST_SKIP() << "the host has no address to start units";
  ASSERT_TRUE(unit.WaitForLineCount(9 + 8 + 48, 5000)) << "slot 0's unit is ready";
  console.Go(consolePort);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        const std::vector<std::string> lines = unit.ReceivedLines();
        return !lines.empty() && lines.back() == "set IO:Current/InCh/HAGain 7 0 207";
      },
      20000))
      << "console failed: " << console.Failed()
      << ", last line: " << (unit.LineCount() ? unit.ReceivedLines().back() : "none") << "\n"
      << Errors();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return console.BlocksAfterMarkers() >= 5; }, 10000));
  ASSERT_TRUE(vorenta.Terminate());
  ExpectCleanExit();
  EXPECT_FALSE(console.Failed());

  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(configHome.StoredInteger("Werte " + std::to_string(n)), 200 + n);
  for (int n = 32; n < 48; ++n) {
    const int stored = configHome.StoredInteger("Werte " + std::to_string(n)).value_or(-1);
    EXPECT_GE(stored, 100) << "channel " << n;
    EXPECT_LE(stored, 199) << "channel " << n;
  }
  for (int n : {8, 31, 48, 63})
    EXPECT_EQ(configHome.StoredInteger("Werte " + std::to_string(n)), 10);
  for (int n : {32, 33}) EXPECT_EQ(configHome.StoredInteger("Phantom " + std::to_string(n)), n % 2);
}

}  // namespace
