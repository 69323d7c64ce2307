// A unit's own word through the whole program, its window in this process and one simulated unit
// on loopback:
//  - from a change made at the unit (its NOTIFY line sent) to the channel's mark in the bridge's
//    state, which the grid paints, and to the log line that tells it;
//  - with UnitChanges 1, from the change at the unit to the console's value back at the unit.
// With --table it prints rows of the figures table (see run-all.sh).

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/SettingsStore.h"
#include "controller/SlotStatus.h"
#include "platform/RegistryKey.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "window/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConsoleGain = 20;
// Each input changed at the unit this often, within the restores a unit is allowed per second
// and the log's lines shown per input in its fold window.
constexpr int kRoundsPerInput = 3;
constexpr int kInputs = controller::kChannelsPerSlot;
constexpr int kWaitMs = 5000;

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Turns this thread's event loop without pause until done or the limit; the time it took, or -1.
double SpinUntil(Clock::time_point start, const std::function<bool()>& done) {
  const auto deadline = start + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (Clock::now() > deadline) return -1;
    QCoreApplication::processEvents();
  }
  return MicrosecondsSince(start);
}

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

Percentiles Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return {samples[n / 2], samples[std::min(n - 1, n * 99 / 100)]};
}

void StoreSettings(const std::string& unitAddress, int unitChanges) {
  platform::RegistryKey key;
  key.OpenKey(kSettingsKey, true);
  key.WriteInteger("PORT", testsupport::FreeTcpPort());
  key.WriteInteger("Savestart", 0);
  for (int n = 0; n < controller::kBankChannels; ++n) {
    key.WriteInteger("Werte " + std::to_string(n), kConsoleGain);
    key.WriteInteger("Pad " + std::to_string(n), 0);
    key.WriteInteger("Phantom " + std::to_string(n), 0);
  }
  key.WriteString("TIO_IP_0", unitAddress);
  key.WriteInteger("UnitChanges", unitChanges);
  key.CloseKey();
}

// The program with slot 0's unit ready and every channel's read-back answered.
class ProgramWithUnit {
 public:
  ProgramWithUnit(const std::string& address, int unitChanges) {
    tiosim::Options options;
    options.address = address;
    options.port = 49280;
    options.onLine = [this](const std::string& line) {
      if (line.rfind("set ", 0) == 0) setLines.fetch_add(1, std::memory_order_release);
    };
    unit = std::make_unique<tiosim::SimulatedUnit>(options);
    if (!unit->Start()) {
      std::fprintf(stderr, "bench_unit_word: %s\n", unit->LastError().c_str());
      return;
    }
    StoreSettings(address, unitChanges);
    BridgeEnvironment environment;
    environment.hostAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
    window = std::make_unique<MainWindow>(environment);
    ready = SpinUntil(Clock::now(), [this] { return Settled(); }) >= 0;
    if (!ready) std::fprintf(stderr, "bench_unit_word: the unit did not settle\n");
  }
  ~ProgramWithUnit() {
    window.reset();
    if (unit) unit->Stop();
  }
  ProgramWithUnit(const ProgramWithUnit&) = delete;
  ProgramWithUnit& operator=(const ProgramWithUnit&) = delete;

  bool Settled() const {
    if (!controller::IsReady(window->Core().SlotStatus(0))) return false;
    for (int n = 0; n < kInputs; ++n) {
      const controller::ChannelAtUnit state = window->Core().ChannelAtUnitOf(n);
      if (!state.confirmed || state.agreement != controller::UnitAgreement::AsConsole) return false;
    }
    return true;
  }
  controller::UnitAgreement Agreement(int n) const {
    return window->Core().ChannelAtUnitOf(n).agreement;
  }
  bool LogEndsWith(const QString& line) const {
    const QStringList lines = window->LogLines();
    return !lines.isEmpty() && lines.back() == line;
  }

  std::unique_ptr<tiosim::SimulatedUnit> unit;
  std::unique_ptr<MainWindow> window;
  std::atomic<int> setLines{0};
  bool ready = false;
};

std::string Change(int input, int gain) {
  return "gain " + std::to_string(input) + " " + std::to_string(gain);
}

struct Figures {
  Percentiles toMark;
  Percentiles toLogLine;
  Percentiles toRestore;
};

// Each input changed at the unit and, once marked and logged, put back at the unit, so that the
// next change marks it afresh.
bool MeasureReported(Figures& figures) {
  ProgramWithUnit program("127.0.14.2", 0);
  if (!program.ready) return false;
  std::vector<double> toMark, toLogLine;
  for (int round = 1; round <= kRoundsPerInput; ++round) {
    for (int input = 0; input < kInputs; ++input) {
      const int gain = kConsoleGain + round;
      const QString line = QString::fromStdString(
          "TIO 1 input " + std::to_string(input + 1) + ": gain changed at the unit to " +
          std::to_string(gain) + "; the console has " + std::to_string(kConsoleGain));
      const auto start = Clock::now();
      program.unit->ChangeHere(Change(input, gain));
      const double marked = SpinUntil(start, [&] {
        return program.Agreement(input) == controller::UnitAgreement::ChangedAtUnit;
      });
      const double logged = SpinUntil(start, [&] { return program.LogEndsWith(line); });
      if (marked < 0 || logged < 0) {
        std::fprintf(stderr, "bench_unit_word: the change of input %d was not told\n", input);
        return false;
      }
      toMark.push_back(marked);
      toLogLine.push_back(logged);
      program.unit->ChangeHere(Change(input, kConsoleGain));
      if (SpinUntil(Clock::now(), [&] {
            return program.Agreement(input) == controller::UnitAgreement::AsConsole;
          }) < 0)
        return false;
    }
  }
  figures.toMark = Summarise(toMark);
  figures.toLogLine = Summarise(toLogLine);
  return true;
}

bool MeasureRestored(Figures& figures) {
  ProgramWithUnit program("127.0.14.3", 1);
  if (!program.ready) return false;
  std::vector<double> toRestore;
  for (int round = 1; round <= kRoundsPerInput; ++round) {
    for (int input = 0; input < kInputs; ++input) {
      const int before = program.setLines.load(std::memory_order_acquire);
      const auto start = Clock::now();
      program.unit->ChangeHere(Change(input, kConsoleGain + round));
      const double restored = SpinUntil(start, [&] {
        return program.setLines.load(std::memory_order_acquire) > before &&
               program.unit->Channel(input).gain == kConsoleGain;
      });
      if (restored < 0) {
        std::fprintf(stderr, "bench_unit_word: input %d was not restored\n", input);
        return false;
      }
      toRestore.push_back(restored);
      // Its confirmation in, so that the next change is one at the unit again.
      if (SpinUntil(Clock::now(), [&] { return program.Settled(); }) < 0) return false;
    }
  }
  figures.toRestore = Summarise(toRestore);
  return true;
}

void PrintTable(const Figures& f) {
  std::printf("| change at a unit to its channel marked, median (us) | %.1f | | | - |\n",
              f.toMark.median);
  std::printf("| change at a unit to its log line, median (us) | %.1f | | | - |\n",
              f.toLogLine.median);
  std::printf("| change at a unit to its log line, p99 (us) | %.1f | | | - |\n", f.toLogLine.p99);
  std::printf(
      "| UnitChanges 1: change at a unit to the console's value back there, median (us) | %.1f | "
      "| | - |\n",
      f.toRestore.median);
  std::printf(
      "| UnitChanges 1: change at a unit to the console's value back there, p99 (us) | %.1f | | "
      "| - |\n",
      f.toRestore.p99);
}

void PrintText(const Figures& f) {
  std::printf("a change at a unit (%d, one at a time), microseconds:\n", kRoundsPerInput * kInputs);
  std::printf("  to its channel marked   median %8.1f  p99 %8.1f\n", f.toMark.median, f.toMark.p99);
  std::printf("  to its log line         median %8.1f  p99 %8.1f\n", f.toLogLine.median,
              f.toLogLine.p99);
  std::printf("  UnitChanges 1, restored median %8.1f  p99 %8.1f\n", f.toRestore.median,
              f.toRestore.p99);
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = std::find_if(argv + 1, argv + argc, [](const char* argument) {
                       return std::strcmp(argument, "--table") == 0;
                     }) != argv + argc;
  // Before any thread: a network of its own, so that no other program's loopback units meet
  // this one's.
  testsupport::EnterPrivateNetwork();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);
  Figures figures;
  if (!MeasureReported(figures) || !MeasureRestored(figures)) return 1;
  if (table) {
    PrintTable(figures);
  } else {
    PrintText(figures);
  }
  return 0;
}
