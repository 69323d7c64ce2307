#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "tests/program/FaultNetwork.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

// The Vorenta program as a process, with a settings folder of its own.
class FaultProcess : public ::testing::Test {
 protected:
  FaultProcess() : previousConfigHome(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  }
  ~FaultProcess() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
    qputenv("XDG_CONFIG_HOME", previousConfigHome);
  }

  void Run(const QString& programConfigHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", programConfigHome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Read only by a build with the thread sanitizer.
    environment.insert("TSAN_OPTIONS", environment.value("TSAN_OPTIONS") +
                                           " suppressions=" VORENTA_SOURCE_DIR
                                           "/tests/program/QtPainting.tsan.supp");
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(VORENTA_BINARY_DIR "/Vorenta", {});
  }
  // Waits until standard error shows one of the texts.
  bool WaitForErrorOutput(const std::vector<QByteArray>& texts, int timeoutMs = 10000) {
    return testsupport::WaitUntil(
        [&] {
          errors += program.readAllStandardError();
          for (const QByteArray& text : texts) {
            if (errors.contains(text)) return true;
          }
          return false;
        },
        timeoutMs);
  }
  bool WaitForStartUp() { return WaitForErrorOutput({"Server start: ", "No valid IP address"}); }
  // SIGTERM, and the exit that follows.
  void Terminate() {
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    errors += program.readAllStandardError();
  }
  void ExpectCleanExit() {
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "runtime error"})
      EXPECT_FALSE(errors.contains(report)) << errors.toStdString();
  }

  static void Store(const std::function<void(platform::RegistryKey&)>& write) {
    platform::RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kSettingsKey, true));
    write(key);
    ASSERT_TRUE(key.CloseKey());
  }
  static std::optional<int> StoredInteger(const std::string& name) {
    platform::RegistryKey key;
    if (!key.OpenKeyReadOnly(kSettingsKey) || !key.ValueExists(name)) return std::nullopt;
    return key.ReadInteger(name);
  }

  QTemporaryDir configHome;
  QByteArray previousConfigHome;
  QProcess program;
  QByteArray errors;
};

TEST_F(FaultProcess, ASettingsFolderThatCannotBeWrittenIsReportedAtExit) {
  const QString blocker = configHome.path() + "/blocker";
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a file, not a folder\n");
  }
  Run(blocker + "/config");
  ASSERT_TRUE(WaitForStartUp()) << errors.toStdString();
  Terminate();
  ExpectCleanExit();
  EXPECT_TRUE(errors.contains("Settings: cannot write")) << errors.toStdString();
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "a file, not a folder\n");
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
  void Stream(int port) {
    sacsend::Client client;
    try {
      client.Connect("127.0.0.1", port);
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
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  const int consolePort = testsupport::FreeTcpPort();
  Store([&](platform::RegistryKey& key) {
    key.WriteInteger("PORT", consolePort);
    key.WriteInteger("Savestart", 0);
    key.WriteString("TIO_IP_0", options.address);
    if (cable && cable->Usable()) key.WriteString("MyIp", faulttest::UnitCable::LocalAddress());
    for (int n = 0; n < 64; ++n) {
      key.WriteInteger("Werte " + std::to_string(n), 10);
      key.WriteInteger("Pad " + std::to_string(n), 0);
      key.WriteInteger("Phantom " + std::to_string(n), n % 2);
    }
  });
  FullSpeedConsole console;
  Run(configHome.path());
  // A program that fails to exit must not leave the console blocked in a send at the end.
  const struct KillFirst {
    QProcess& program;
    ~KillFirst() {
      if (program.state() != QProcess::NotRunning) program.kill();
      program.waitForFinished(5000);
    }
  } killFirst{program};
  ASSERT_TRUE(WaitForStartUp()) << errors.toStdString();
  if (errors.contains("No valid IP address"))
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
      << errors.toStdString();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return console.BlocksAfterMarkers() >= 5; }, 10000));
  Terminate();
  ExpectCleanExit();
  EXPECT_FALSE(console.Failed());

  for (int n = 0; n < 8; ++n) EXPECT_EQ(StoredInteger("Werte " + std::to_string(n)), 200 + n);
  for (int n = 32; n < 48; ++n) {
    const int stored = StoredInteger("Werte " + std::to_string(n)).value_or(-1);
    EXPECT_GE(stored, 100) << "channel " << n;
    EXPECT_LE(stored, 199) << "channel " << n;
  }
  for (int n : {8, 31, 48, 63}) EXPECT_EQ(StoredInteger("Werte " + std::to_string(n)), 10);
  for (int n : {32, 33}) EXPECT_EQ(StoredInteger("Phantom " + std::to_string(n)), n % 2);
}

}  // namespace
