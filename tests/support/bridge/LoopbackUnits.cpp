/*
 * Surrounds the fixture's bridge with simulated units and a console. AddUnit comes before the
 * bridge's start, so that the stored address is there to be read; afterwards a test sends console
 * words and compares the lines a unit received with what the bank holds. Methods that ask the
 * bridge follow the fixture's pointer unchecked, so they need it running.
 */
#include "tests/support/bridge/LoopbackUnits.h"

#include "controller/ChannelBank.h"
#include "controller/SlotStatus.h"
#include "tests/support/Wait.h"

namespace testsupport {

void TakeEveryConsoleGain(tiosim::Options& options) {
  options.lowestGain = -16;
  options.highestGain = 255;
}

LoopbackUnits::~LoopbackUnits() {
  for (auto& unit : units) {
    if (unit) unit->Stop();
  }
}

tiosim::SimulatedUnit& LoopbackUnits::AddUnit(
    int slot, const std::function<void(tiosim::Options&)>& configure) {
  tiosim::Options options;
  options.address = UniqueLoopbackAddress();
  options.port = 49280;
  if (configure) configure(options);
  // Taken after configure, so that an address the test chose itself is the one stored.
  addresses[slot] = options.address;
  units[slot] = std::make_unique<tiosim::SimulatedUnit>(options);
  EXPECT_TRUE(units[slot]->Start()) << units[slot]->LastError();
  fixture.StoreString("TIO_IP_" + std::to_string(slot), options.address);
  return *units[slot];
}

void LoopbackUnits::KeepTheStoredChannels() {
  if (!fixture.StoredInteger("Savestart")) fixture.StoreInteger("Savestart", 0);
}

bool LoopbackUnits::WaitReady(int slot, int timeoutMs) {
  return WaitUntil([&] { return controller::IsReady(fixture.bridge->SlotStatus(slot)); },
                   timeoutMs);
}

std::vector<std::string> LoopbackUnits::SetLines(int slot) const {
  std::vector<std::string> lines;
  for (const std::string& line : units[slot]->ReceivedLines()) {
    // Searching backwards from position 0 matches only at the start of the line.
    if (line.rfind("set ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LoopbackUnits::ExpectedPush(int slot, int xExtent, int inputs) const {
  const Bridge& bridge = *fixture.bridge;
  std::vector<std::string> lines;
  for (int i = 0; i < inputs; ++i) {
    // The bank is read by n, counted over all slots, while x and y count within the slot. With
    // xExtent 8, input 11 travels as "3 1"; a gain of 10 with the pad on goes out as -6.
    const int n = controller::kChannelsPerSlot * slot + i;
    const std::string xy = std::to_string(i % xExtent) + " " + std::to_string(i / xExtent) + " ";
    const int gain = bridge.Gain(n) - (bridge.Pad(n) ? 16 : 0);
    lines.push_back("set IO:Current/InCh/HAGain " + xy + std::to_string(gain));
    lines.push_back("set IO:Current/InCh/HPFOn " + xy + "0");
    lines.push_back("set IO:Current/InCh/48VOn " + xy + (bridge.Phantom(n) ? "1" : "0"));
  }
  return lines;
}

bool LoopbackUnits::WaitForLastLine(int slot, const std::string& line, int timeoutMs) {
  return WaitUntil(
      [&] {
        const std::vector<std::string> lines = units[slot]->ReceivedLines();
        return !lines.empty() && lines.back() == line;
      },
      timeoutMs);
}

LogLine LoopbackUnits::Problem(int slot, const std::string& address) const {
  // The empty reason leaves a line that ends after the colon and space, which serves as the start
  // to match. Slot 0 is logged as 1.
  return LogLine::Starting(ProblemLine(slot, address, ""));
}

QString LoopbackUnits::ProblemLine(int slot, const std::string& address,
                                   const std::string& reason) const {
  return QString::fromStdString("!-- PROBLEM " + std::to_string(slot + 1) + " " + address + ": " +
                                reason);
}

void LoopbackUnits::ConnectConsole() {
  console.Connect("127.0.0.1", fixture.bridge->ConsolePort());
  // Once this line is logged the bridge has taken the connection, so words sent next have a
  // receiver.
  ASSERT_TRUE(fixture.WaitForLog("Client: 127.0.0.1 connected"));
}

void LoopbackUnits::SendWords(const std::vector<std::uint32_t>& words) {
  ASSERT_TRUE(console.Send(words.data(), words.size()));
}

void LoopbackUnits::SetGainFromConsole(int n, std::uint32_t value) {
  SendWords({50000, 8, static_cast<std::uint32_t>(n), value});
  // If the bank already holds the value this returns at once, perhaps before the record has
  // arrived.
  ASSERT_TRUE(WaitUntil([&] { return fixture.bridge->Gain(n) == value; }));
}

}  // namespace testsupport
