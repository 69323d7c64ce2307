// The unit links under faults: the whole program in this process with simulated units.
//  - the longest time the window thread does not answer while four slots connect to addresses
//    that never answer, at start-up and after "Start TIO";
//  - from a unit's port answering again to the last line of its push, over ten outages;
//  - the longest gap between lines at a healthy unit while the console streams to it and to a
//    unit that has stopped reading.
// Prints rows of the figures table (see run-all.sh).

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/EventLoopWait.h"
#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "tests/support/FakeScanner.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "window/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// This process's own network: a host address whose subnet holds nobody, so that a connect to
// another address of it is never answered.
constexpr char kHostAddress[] = "10.77.0.1";
constexpr char kConsoleHost[] = "127.0.0.1";
constexpr int kPushLines = 48;
constexpr int kLinesBeforePush = 9 + 8;
constexpr int kOutages = 10;

void Row(const std::string& figure, const std::string& value, const std::string& target) {
  std::printf("| %s | %s | - | - | %s |\n", figure.c_str(), value.c_str(), target.c_str());
  std::fflush(stdout);
}

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", ms);
  return text;
}

// A settings file of its own for each program run.
class Settings {
 public:
  Settings() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
  void Store(const std::vector<std::string>& slotAddresses, const std::string& localAddress) {
    platform::RegistryKey key;
    key.OpenKey(kSettingsKey, true);
    key.WriteInteger("PORT", consolePort);
    key.WriteInteger("Savestart", 0);
    key.WriteString("MyIp", localAddress);
    for (int n = 0; n < controller::kBankChannels; ++n)
      key.WriteInteger("Pad " + std::to_string(n), 0);
    for (std::size_t s = 0; s < slotAddresses.size(); ++s)
      key.WriteString("TIO_IP_" + std::to_string(s), slotAddresses[s]);
    key.CloseKey();
  }
  const int consolePort = testsupport::FreeTcpPort();

 private:
  QTemporaryDir dir;
};

std::unique_ptr<MainWindow> StartProgram(const std::string& hostAddress) {
  BridgeEnvironment environment;
  environment.hostAddresses = [hostAddress] { return std::vector<std::string>{hostAddress}; };
  environment.scanner =
      testsupport::FakeScannerFactory(std::make_shared<testsupport::FakeScannerState>());
  return std::make_unique<MainWindow>(environment);
}

int CountLog(const MainWindow& window, const QString& prefix) {
  int count = 0;
  for (const QString& line : window.LogLines()) count += line.startsWith(prefix);
  return count;
}

// Runs the window thread's events until done() or limitMs, with a 1 ms timer on that thread;
// the longest time between two of its ticks is the longest time the window did not answer.
double LongestWindowStallMs(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(1);
  bench::RunEventsUntil(done, limitMs);
  return std::max(longest, clock.nsecsElapsed() - last) / 1e6;
}

void WindowStalls() {
  if (!testsupport::InPrivateNetwork()) {
    Row("window stall, four unreachable slots", "skipped: needs root for a network of its own", "");
    return;
  }
  Settings settings;
  std::vector<std::string> unreachable;
  for (int s = 0; s < controller::kSlotCount; ++s)
    unreachable.push_back("10.77.0." + std::to_string(2 + s));
  settings.Store(unreachable, kHostAddress);
  std::unique_ptr<MainWindow> window;
  // Four failures, and half a second more: time for a connect still waited for to show.
  int problemsAtStart = 0;
  auto fourProblemsMore = [&](int before) {
    return [&window, before] { return window && CountLog(*window, "!-- PROBLEM ") >= before + 4; };
  };
  QTimer::singleShot(0, [&] { window = StartProgram(kHostAddress); });
  bench::RunEventsFor(1);
  const double atStart = LongestWindowStallMs(fourProblemsMore(problemsAtStart), 10000);
  const double startup = std::max(atStart, LongestWindowStallMs([] { return false; }, 500));
  Row("window stall, four unreachable slots, start-up", Ms(startup), "<= 50 ms (today 8,000 ms)");

  const int problemsBefore = CountLog(*window, "!-- PROBLEM ");
  QTimer::singleShot(0, [&] { window->Core().RestartSlots(); });
  const double afterStart = std::max(LongestWindowStallMs(fourProblemsMore(problemsBefore), 10000),
                                     LongestWindowStallMs([] { return false; }, 500));
  Row("window stall, four unreachable slots, after \"Start TIO\"", Ms(afterStart),
      "<= 50 ms (today 8,000 ms)");
}

// Stamps the arrival of every line at a unit.
struct Arrivals {
  std::atomic<std::int64_t> lastAt{0};
  std::atomic<std::int64_t> longestGap{0};
  std::atomic<bool> measuring{false};
  void Seen() {
    const std::int64_t now = Clock::now().time_since_epoch().count();
    const std::int64_t before = lastAt.exchange(now);
    if (measuring && before != 0 && now - before > longestGap) longestGap = now - before;
  }
};

std::unique_ptr<tiosim::SimulatedUnit> StartUnit(tiosim::Options options) {
  auto unit = std::make_unique<tiosim::SimulatedUnit>(std::move(options));
  if (!unit->Start()) {
    std::fprintf(stderr, "bench_unit_links: %s\n", unit->LastError().c_str());
    return nullptr;
  }
  return unit;
}

bool PushEnded(const tiosim::SimulatedUnit& unit) {
  const std::vector<std::string> lines = unit.ReceivedLines();
  return !lines.empty() && lines.back().rfind("set IO:Current/InCh/48VOn 15 0 ", 0) == 0;
}

void ReconnectTimes() {
  Settings settings;
  tiosim::Options options;
  options.address = "127.0.12.2";
  options.port = 49280;
  settings.Store({options.address}, kConsoleHost);
  auto unit = StartUnit(options);
  if (!unit) return;
  auto window = StartProgram(kConsoleHost);
  if (!bench::RunEventsUntil([&] { return PushEnded(*unit); }, 10000)) {
    Row("unit back to the end of its push", "the unit never became ready", "");
    return;
  }
  std::vector<double> seconds;
  const QString problem = QString::fromStdString("!-- PROBLEM 1 " + options.address);
  for (int cycle = 0; cycle < kOutages; ++cycle) {
    const int problems = CountLog(*window, problem);
    unit.reset();
    if (!bench::RunEventsUntil([&] { return CountLog(*window, problem) > problems; }, 10000)) break;
    // Away for a while that falls at another point of the retry cycle each time.
    bench::RunEventsFor(700 + 130 * cycle);
    unit = StartUnit(options);
    if (!unit) return;
    const auto back = Clock::now();
    if (!bench::RunEventsUntil([&] { return PushEnded(*unit); }, 5000)) break;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - back).count());
  }
  if (seconds.size() < static_cast<std::size_t>(kOutages)) {
    Row("unit back to the end of its push, median and worst of ten",
        "not back within 5 s in outage " + std::to_string(seconds.size() + 1),
        "<= 1.2 s and <= 2 s (today: never, waits for \"Start TIO\")");
    return;
  }
  std::sort(seconds.begin(), seconds.end());
  char value[64];
  std::snprintf(value, sizeof value, "%.2f s, %.2f s", (seconds[4] + seconds[5]) / 2,
                seconds.back());
  Row("unit back to the end of its push, median and worst of ten", value,
      "<= 1.2 s and <= 2 s (today: never, waits for \"Start TIO\")");
}

// The console streams gains to a channel of a healthy unit and to one of a unit that stopped
// reading after its push; the longest gap between lines at the healthy unit.
void DeafUnitGap() {
  Settings settings;
  Arrivals healthyLines;
  tiosim::Options healthy;
  healthy.address = "127.0.12.3";
  healthy.onLine = [&](const std::string&) { healthyLines.Seen(); };
  tiosim::Options deaf;
  deaf.address = "127.0.12.4";
  deaf.deafAfterLines = kLinesBeforePush + kPushLines;
  settings.Store({healthy.address, deaf.address}, kConsoleHost);
  auto healthyUnit = StartUnit(healthy);
  auto deafUnit = StartUnit(deaf);
  if (!healthyUnit || !deafUnit) return;
  auto window = StartProgram(kConsoleHost);
  if (!bench::RunEventsUntil([&] { return PushEnded(*healthyUnit) && PushEnded(*deafUnit); },
                             10000)) {
    Row("longest gap at a healthy unit while another is deaf", "units not ready", "");
    return;
  }
  sacsend::Client console;
  try {
    console.Connect(kConsoleHost, settings.consolePort);
  } catch (const std::exception& error) {
    Row("longest gap at a healthy unit while another is deaf", error.what(), "");
    return;
  }
  healthyLines.lastAt = 0;
  healthyLines.measuring = true;
  // Bounded in count and time: 400,000 pairs of records or 20 s.
  std::atomic<bool> streaming{true};
  std::thread stream([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (std::uint32_t i = 0; i < 400000 && Clock::now() < deadline; ++i) {
      const std::uint32_t words[] = {50000, 8, 3, i % 200, 50000, 8, 16 + i % 16, i % 200};
      if (!console.Send(words, 8)) break;
    }
    streaming = false;
  });
  bench::RunEventsUntil([&] { return !streaming; }, 30000);
  healthyLines.measuring = false;
  stream.join();
  const double gapMs = healthyLines.longestGap / 1e6;
  Row("longest gap at a healthy unit while another is deaf", Ms(gapMs),
      "<= 20 ms (today 1,034 ms)");
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: a network of its own, where the host address has a subnet of nobody.
  if (testsupport::EnterPrivateNetwork()) {
    const std::string setup = std::string("ip link add vlinks0 type veth peer name vlinks1 && ") +
                              "ip addr add " + kHostAddress +
                              "/24 dev vlinks0 && ip link set vlinks0 up && "
                              "ip link set vlinks1 up";
    if (std::system(setup.c_str()) != 0) std::fprintf(stderr, "bench_unit_links: no subnet\n");
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WindowStalls();
  ReconnectTimes();
  DeafUnitGap();
  return 0;
}
