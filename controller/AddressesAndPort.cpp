#include <algorithm>

#include "controller/Bridge.h"
#include "controller/ConsolePort.h"
#include "controller/NetworkSide.h"
#include "controller/SlotAddress.h"
#include "platform/SocketError.h"

// Only the user's choice (activated) starts a scan, so filling and selecting here starts none.
void Bridge::FillAddressBox() {
  auto found = std::find(addressList.begin(), addressList.end(), localAddress);
  addressIndex = static_cast<int>(found - addressList.begin());
  if (found == addressList.end()) {
    localAddress = addressList.front();
    addressIndex = 0;
  }
  view.FillAddressBox(addressList, addressIndex);
}

void Bridge::ChooseAddress(int index) {
  if (index < 0 || index >= static_cast<int>(addressList.size())) return;
  view.SelectAddress(index);
  addressIndex = index;
  UseLocalAddress();
}

void Bridge::UseLocalAddress() {
  if (addressIndex < 0 || addressIndex >= static_cast<int>(addressList.size())) return;
  localAddress = addressList[addressIndex];
  SaveSettings();
  ScanForUnits();
}

// So that an admin sees how far the default reaches, or what a list of their own came to.
void Bridge::LogConsoleReach() {
  std::string ranges;
  for (const std::string& range : network.Run([this] { return side->Console().Admitted(); }))
    ranges += " " + range;
  log.Line("Console port admits:" + (ranges.empty() ? std::string(" no one") : ranges));
}

// The same port is no change only while the server listens on it; otherwise it is the mend.
void Bridge::SetServerPort(int p) {
  if (p == port && consoleListening) return;
  network.Run([this, p] { side->Console().Rebind(p); });
  PortOpened(p);
}

void Bridge::PortOpened(int p) {
  port = p;
  consoleListening = true;
  portRetry.stop();
  log.Line("Current network port: " + std::to_string(p));
}

void Bridge::OpenPortAtStartUp(int loadedPort) {
  try {
    SetServerPort(loadedPort);
  } catch (const platform::SocketError& error) {
    // Start-up goes on, so that the slots still start; the port is tried again until another
    // program lets it go or "SET PORT" mends it, and this one line stands for the outage.
    port = loadedPort;
    log.Line("Console port " + std::to_string(loadedPort) + " could not be opened: " + error.what(),
             platform::LogLevel::Error);
    if (controller::ConsolePortProblem(loadedPort).empty()) portRetry.start();
  }
}

void Bridge::RetryConsolePort() {
  try {
    SetServerPort(port);
  } catch (const platform::SocketError&) {
    return;
  }
  LogServerStart();
}

// Only once an address is chosen: start-up logs it there otherwise.
void Bridge::LogServerStart() {
  if (consoleListening && !addressList.empty())
    log.Line("Server start: " + localAddress + ":" + std::to_string(port));
}

void Bridge::ChangeConsolePort() {
  QString text = QString::number(port);
  if (!environment.dialogs->AskText("Change Port", "Enter new port", text)) return;
  const controller::PortChoice choice = controller::ReadConsolePort(text.toStdString());
  if (!choice.problem.empty()) {
    ShowError(choice.problem);
    return;
  }
  if (choice.port == port && consoleListening) return;
  if (network.Run([this] { return side->Console().HasConsole(); })) {
    const int answer = environment.dialogs->ShowMessage(
        "All Connections will disconnect!\r\n\r\nSure to change the port?", "Change TCP/IP PORT",
        platform::kWarningIcon | platform::kYesNo);
    if (answer != platform::kAnsweredYes) return;
  }
  const std::string failed = ChangeConsolePortTo(choice.port);
  if (!failed.empty()) ShowMessageBox(failed);
}

// The new port is opened before the old one closes: when it cannot be, the console that is
// connected stays, and nothing is saved.
std::string Bridge::ChangeConsolePortTo(int newPort) {
  if (std::string problem = controller::ConsolePortProblem(newPort); !problem.empty()) {
    log.Line(problem, platform::LogLevel::Warning);
    return problem;
  }
  if (newPort == port && consoleListening) return {};
  try {
    network.Run([this, newPort] { side->Console().Rebind(newPort); });
  } catch (const platform::SocketError& error) {
    std::string failed = controller::PortNotOpenedText(newPort, error.what());
    log.Line(failed, platform::LogLevel::Error);
    return failed;
  }
  log.Line("Stop Server");
  PortOpened(newPort);
  SaveSettings();
  return {};
}

void Bridge::SetSlotAddress(int slot) {
  if (!SlotTable::IsValid(slot)) return;
  const std::string refused = SetSlotAddressTo(slot, AskSlotAddress(slot));
  if (!refused.empty()) ShowMessageBox(refused);
}

// A text too short to name a unit is taken, as an empty one is, and rejected at the slot's start.
std::string Bridge::SetSlotAddressTo(int slot, const std::string& address) {
  if (!SlotTable::IsValid(slot)) {
    std::string refused = "There is no TIO " + std::to_string(slot + 1) +
                          ": the slots are TIO 1 to TIO " + std::to_string(controller::kSlotCount);
    log.Line(refused, platform::LogLevel::Warning);
    return refused;
  }
  if (controller::KindOfSlotAddress(address) == controller::SlotAddressKind::NotIPv4) {
    std::string refused = controller::NotIPv4Text(slot, address);
    log.Line(refused, platform::LogLevel::Warning);
    return refused;
  }
  slotTable.SetAddress(slot, address);
  slotTable.ForgetProblem(slot);  // another unit, or the same one started afresh
  SaveSettings();
  StartSlot(slot);
  return {};
}

std::string Bridge::AskSlotAddress(int slot) {
  return environment.dialogs
      ->AskTextOr("TIO " + QString::number(slot + 1) + " konfigurieren", "IP Set IP Address",
                  QString::fromStdString(slotTable[slot].address))
      .toStdString();
}

void Bridge::ShowError(const std::string& text) {
  log.Line(text, platform::LogLevel::Error);
  ShowMessageBox(text);
}

void Bridge::ShowMessageBox(const std::string& text) {
  environment.dialogs->ShowMessage(QString::fromStdString(text), "Vorenta", platform::kErrorIcon);
}

int Bridge::LoadSettings() {
  int loadedPort = 0;
  const StoredSettings stored = settings.Load(loadedPort);
  saveStart = stored.saveStart;
  bankWithoutSide = stored;
  localAddress = stored.localAddress;
  for (int s = 0; s < controller::kSlotCount; ++s) slotTable.SetAddress(s, stored.slotAddresses[s]);
  consoleAllow = stored.consoleAllow;
  autoReconnect = stored.autoReconnect;
  showValues = stored.updateValueDisplay;
  windowSize = QSize(stored.windowWidth, stored.windowHeight);
  unitChanges = stored.unitChanges;
  return loadedPort;
}

bool Bridge::SaveSettings() {
  StoredSettings stored;
  stored.saveStart = saveStart;
  CopyBankTo(stored);
  stored.localAddress = localAddress;
  stored.slotAddresses = slotTable.Addresses();
  stored.consoleAllow = consoleAllow;
  stored.autoReconnect = autoReconnect;
  stored.updateValueDisplay = showValues;
  stored.windowWidth = windowSize.width();
  stored.windowHeight = windowSize.height();
  stored.unitChanges = unitChanges;
  return settings.Save(stored, port);
}
