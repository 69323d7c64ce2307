#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/ChannelBank.h"
#include "tests/support/program/ProgramFixture.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace testsupport {

// The whole program on loopback: simulated units on addresses of their own, stored as the slots'
// addresses, and a console that streams words into the program's console port.
class UnitsFixture : public ProgramFixture {
 protected:
  ~UnitsFixture() override;

  // A unit for the slot, listening on port 49280 of a loopback address of its own; the address is
  // stored as the slot's. Change the options before the unit starts.
  tiosim::SimulatedUnit& AddUnit(int slot,
                                 const std::function<void(tiosim::Options&)>& configure = {});
  tiosim::SimulatedUnit& Unit(int slot) { return *units[slot]; }
  std::string UnitAddress(int slot) const { return addresses[slot]; }

  // Stores Savestart 0 so that the bank starts from the stored channels, then starts the program.
  TMainWindow& StartProgram();
  bool WaitReady(int slot, int timeoutMs = 5000);

  // The "set" lines the unit received, in order.
  std::vector<std::string> SetLines(int slot) const;
  // The push of the slot's channels as the bank holds them now: three lines for each input, the
  // channel travelling as x = channel mod xExtent, y = channel div xExtent.
  std::vector<std::string> ExpectedPush(int slot, int xExtent = 16, int inputs = 16) const;
  // Waits until the unit's last received line is this one.
  bool WaitForLastLine(int slot, const std::string& line, int timeoutMs = 5000);

  // The log line of a lost or unreachable unit of the slot, at the slot's unit address or another.
  QString Problem(int slot, const std::string& address) const;
  QString Problem(int slot) const { return Problem(slot, UnitAddress(slot)); }
  // The user picks "Start TIO" in the popup menu.
  void ChooseStartTio();

  void ConnectConsole();
  void SendWords(const std::vector<std::uint32_t>& words);
  // A console record that sets the gain of bank channel n, and the wait until the bank has it.
  void SetGainFromConsole(int n, std::uint32_t value);

  std::array<std::unique_ptr<tiosim::SimulatedUnit>, controller::kSlotCount> units;
  std::array<std::string, controller::kSlotCount> addresses;
  sacsend::Client console;
};

}  // namespace testsupport
