#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/ChannelBank.h"
#include "tests/support/bridge/BridgeFixture.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace testsupport {

// A unit whose gain description takes every gain the console can ask (0 to 255, 16 less with the
// pad), for tests about what travels rather than about a unit's range.
void TakeEveryConsoleGain(tiosim::Options& options);

// Simulated units on loopback addresses of their own, stored as the slots' addresses, and a
// console that streams words into the bridge's console port: what a fixture adds to talk to the
// bridge over the wires. The fixture stops its bridge before these go.
class LoopbackUnits {
 public:
  explicit LoopbackUnits(BridgeFixture& owner) : fixture(owner) {}
  ~LoopbackUnits();

  // A unit for the slot, listening on port 49280 of a loopback address of its own; the address is
  // stored as the slot's. Change the options before the unit starts.
  tiosim::SimulatedUnit& AddUnit(int slot,
                                 const std::function<void(tiosim::Options&)>& configure = {});
  tiosim::SimulatedUnit& Unit(int slot) { return *units[slot]; }
  std::string UnitAddress(int slot) const { return addresses[slot]; }

  // Stores Savestart 0 unless a test stored it, so that the bank starts from the stored channels.
  void KeepTheStoredChannels();
  bool WaitReady(int slot, int timeoutMs = 5000);

  // The "set" lines the unit received, in order.
  std::vector<std::string> SetLines(int slot) const;
  // The push of the slot's channels as the bank holds them now: three lines for each input, the
  // channel travelling as x = channel mod xExtent, y = channel div xExtent.
  std::vector<std::string> ExpectedPush(int slot, int xExtent = 16, int inputs = 16) const;
  // Waits until the unit's last received line is this one.
  bool WaitForLastLine(int slot, const std::string& line, int timeoutMs = 5000);

  // The log line of a lost or unreachable unit of the slot, at the slot's unit address or another,
  // whatever its reason.
  LogLine Problem(int slot, const std::string& address) const;
  LogLine Problem(int slot) const { return Problem(slot, UnitAddress(slot)); }
  // The same line with its reason.
  QString ProblemLine(int slot, const std::string& address, const std::string& reason) const;
  QString ProblemLine(int slot, const std::string& reason) const {
    return ProblemLine(slot, UnitAddress(slot), reason);
  }

  void ConnectConsole();
  void SendWords(const std::vector<std::uint32_t>& words);
  // A console record that sets the gain of bank channel n, and the wait until the bank has it.
  void SetGainFromConsole(int n, std::uint32_t value);

  std::array<std::unique_ptr<tiosim::SimulatedUnit>, controller::kSlotCount> units;
  std::array<std::string, controller::kSlotCount> addresses;
  sacsend::Client console;

 private:
  BridgeFixture& fixture;
};

// The bridge with its recording view, talking to simulated units and a console.
class BridgeUnitsFixture : public BridgeFixture, public LoopbackUnits {
 protected:
  BridgeUnitsFixture() : LoopbackUnits(static_cast<BridgeFixture&>(*this)) {}
  ~BridgeUnitsFixture() override {
    console.Close();
    Stop();
  }

  // Keeps the stored channels, then starts the bridge.
  Bridge& StartProgram() {
    KeepTheStoredChannels();
    return Start();
  }
};

}  // namespace testsupport
