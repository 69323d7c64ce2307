// Times the stagebox link against four simulated units on loopback: from StartUnit to
// kParamsComplete, and a full push of four slots until the units have every line.

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowMessages.h"
#include "stagebox/UnitTable.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUnits = 4;
constexpr int kRounds = 10;
// Sixteen channels with three settings each: gain, high pass and phantom. Change it together with
// the push loop in RunRound, which waits for exactly this many lines per unit.
constexpr int kLinesPerSlot = 48;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Tests the condition before the deadline, so one that already holds succeeds even with a timeout
// of 0. The 100 microsecond sleep spares the CPU and limits how finely a time can be measured.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(100);
  }
  return true;
}

// Sorts its own copy. The samples must not be empty; with an even number the median is the upper
// of the middle two, so of ten rounds the sixth smallest.
void Report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("%-40s min %7.2f ms  median %7.2f ms  max %7.2f ms  (%zu rounds)\n", what,
              samples.front(), samples[samples.size() / 2], samples.back(), samples.size());
}

struct Round {
  double startAll = 0;
  double push = 0;
};

// The units are shared by all rounds, while the window and the table are new each time. Returns
// false when a wait runs out, and then the round's times are not to be used.
bool RunRound(std::vector<std::unique_ptr<tiosim::SimulatedUnit>>& units, Round& round) {
  int complete = 0;
  // The window's handler needs the table and the table needs the window's handle, so the handler
  // goes through this pointer and drops messages while it is null.
  UnitTable* table = nullptr;
  platform::MessageWindow window(
      [&](platform::UINT msg, platform::WPARAM code, platform::LPARAM l) {
        if (msg != kUnitMessage || table == nullptr) return;
        table->HandleLinkMessage(l, code);
        if (code == kParamsComplete) ++complete;
      });
  // The factory yields a null socket, since the units are started by address and no discovery is
  // timed.
  UnitTable manager(window.Handle(), [] { return std::unique_ptr<platform::DiscoverySocket>(); });
  table = &manager;

  std::vector<int> ids;
  const auto start = Clock::now();
  for (int slot = 0; slot < kUnits; ++slot) {
    ids.push_back(manager.StartUnit(units[slot]->GetOptions().address, slot, ""));
  }
  if (!PumpUntil([&] { return complete == kUnits; }, 10000)) return false;
  round.startAll = MsSince(start);

  // Baseline of the lines each unit already has from its start, so that only the push is waited
  // for: a unit at 60 must reach 108.
  std::vector<std::size_t> before;
  for (auto& unit : units) before.push_back(unit->LineCount());
  const auto pushStart = Clock::now();
  for (int slot = 0; slot < kUnits; ++slot) {
    for (int channel = 0; channel < 16; ++channel) {
      // Gives every channel of every slot its own gain, from 0 to 63 (slot 3, channel 15).
      manager.SetGain(ids[slot], channel, 16 * slot + channel);
      manager.SetHighPass(ids[slot], channel, false);
      manager.SetPhantom(ids[slot], channel, channel % 2 == 0);
    }
  }
  // Waiting in turn still measures the slowest unit, because the clock is read only after the last
  // of them has its lines.
  for (int slot = 0; slot < kUnits; ++slot) {
    if (!units[slot]->WaitForLineCount(before[slot] + kLinesPerSlot, 10000)) return false;
  }
  round.push = MsSince(pushStart);
  // Cleared first, so messages delivered while the links stop no longer reach the table.
  table = nullptr;
  manager.StopAll();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  for (int i = 0; i < kUnits; ++i) {
    tiosim::Options options;
    options.address = "127.0.9." + std::to_string(2 + i);
    options.port = 49280;
    options.paramCount = 40;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    if (!units.back()->Start()) {
      std::fprintf(stderr, "bench_tiolink: %s\n", units.back()->LastError().c_str());
      return 1;
    }
  }
  std::vector<double> starts, pushes;
  for (int r = 0; r < kRounds; ++r) {
    Round round;
    if (!RunRound(units, round)) {
      std::fprintf(stderr, "bench_tiolink: round %d did not finish\n", r);
      return 1;
    }
    starts.push_back(round.startAll);
    pushes.push_back(round.push);
  }
  std::printf("four units, 40 parameters each, loopback\n");
  Report("StartYI x4 -> all YI_PARAMS_COMPLETE", starts);
  Report("full push, 4 slots (192 set lines)", pushes);
  return 0;
}
