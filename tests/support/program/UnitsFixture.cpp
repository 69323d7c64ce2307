#include "tests/support/program/UnitsFixture.h"

#include <QAction>
#include <QMenu>

#include "controller/SlotStatus.h"
#include "tests/support/Wait.h"

namespace testsupport {

UnitsFixture::~UnitsFixture() {
  console.Close();
  Stop();
  for (auto& unit : units) {
    if (unit) unit->Stop();
  }
}

tiosim::SimulatedUnit& UnitsFixture::AddUnit(
    int slot, const std::function<void(tiosim::Options&)>& configure) {
  tiosim::Options options;
  options.address = UniqueLoopbackAddress();
  options.port = 49280;
  if (configure) configure(options);
  addresses[slot] = options.address;
  units[slot] = std::make_unique<tiosim::SimulatedUnit>(options);
  EXPECT_TRUE(units[slot]->Start()) << units[slot]->LastError();
  StoreString("TIO_IP_" + std::to_string(slot), options.address);
  return *units[slot];
}

TMainWindow& UnitsFixture::StartProgram() {
  if (!StoredInteger("Savestart")) StoreInteger("Savestart", 0);
  return Start();
}

bool UnitsFixture::WaitReady(int slot, int timeoutMs) {
  return WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(slot)); }, timeoutMs);
}

std::vector<std::string> UnitsFixture::SetLines(int slot) const {
  std::vector<std::string> lines;
  for (const std::string& line : units[slot]->ReceivedLines()) {
    if (line.rfind("set ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> UnitsFixture::ExpectedPush(int slot, int xExtent, int inputs) const {
  std::vector<std::string> lines;
  for (int i = 0; i < inputs; ++i) {
    const int n = 16 * slot + i;
    const std::string xy = std::to_string(i % xExtent) + " " + std::to_string(i / xExtent) + " ";
    const int gain = bridge->Werte(n) - (bridge->Pad(n) ? 16 : 0);
    lines.push_back("set IO:Current/InCh/HAGain " + xy + std::to_string(gain));
    lines.push_back("set IO:Current/InCh/HPFOn " + xy + "0");
    lines.push_back("set IO:Current/InCh/48VOn " + xy + (bridge->Phantom(n) ? "1" : "0"));
  }
  return lines;
}

bool UnitsFixture::WaitForLastLine(int slot, const std::string& line, int timeoutMs) {
  return WaitUntil(
      [&] {
        const std::vector<std::string> lines = units[slot]->ReceivedLines();
        return !lines.empty() && lines.back() == line;
      },
      timeoutMs);
}

QString UnitsFixture::Problem(int slot, const std::string& address) const {
  return QString::fromStdString("!-- PROBLEM " + std::to_string(slot + 1) + " " + address);
}

void UnitsFixture::ChooseStartTio() {
  for (QAction* action : window->PopupMenu()->actions()) {
    if (action->text() == "Start TIO") return action->trigger();
  }
  FAIL() << "no \"Start TIO\" item";
}

void UnitsFixture::ConnectConsole() {
  console.Connect("127.0.0.1", bridge->ConsolePort());
  ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
}

void UnitsFixture::SendWords(const std::vector<std::uint32_t>& words) {
  ASSERT_TRUE(console.Send(words.data(), words.size()));
}

void UnitsFixture::SetGainFromConsole(int n, std::uint32_t value) {
  SendWords({50000, 8, static_cast<std::uint32_t>(n), value});
  ASSERT_TRUE(WaitUntil([&] { return bridge->Werte(n) == value; }));
}

}  // namespace testsupport
