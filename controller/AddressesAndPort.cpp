#include <algorithm>

#include "controller/Bridge.h"
#include "controller/NetworkSide.h"
#include "platform/SocketError.h"

namespace {

constexpr int kHighestPort = 65535;

int PortFromText(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : -1;
}

}  // namespace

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
  port = p;
  consoleListening = false;
  network.Run([this, p] { side->Console().Rebind(p); });
  consoleListening = true;
  log.Line("Current network port: " + std::to_string(p));
}

void Bridge::ChangeConsolePort() {
  QString text = QString::number(port);
  if (!environment.dialogs->AskText("Change Port", "Enter new port", text)) return;
  const int n = PortFromText(text);
  if (n <= 0 || n > kHighestPort || (n == port && consoleListening)) return;
  if (network.Run([this] { return side->Console().HasConsole(); })) {
    const int answer = environment.dialogs->ShowMessage(
        "All Connections will disconnect!\r\n\r\nSure to change the port?", "Change TCP/IP PORT",
        platform::kWarningIcon | platform::kYesNo);
    if (answer != platform::kAnsweredYes) return;
  }
  log.Line("Stop Server");
  network.Run([this] { side->Console().DropConsole(); });
  try {
    SetServerPort(n);
  } catch (const platform::SocketError& error) {
    ShowError(error.what());
  }
  SaveSettings();
}

void Bridge::SetSlotAddress(int slot) {
  if (!SlotTable::IsValid(slot)) return;
  slotTable.SetAddress(slot, AskSlotAddress(slot));
  slotTable.ForgetProblem(slot);  // another unit, or the same one started afresh
  SaveSettings();
  StartSlot(slot);
}

std::string Bridge::AskSlotAddress(int slot) {
  return environment.dialogs
      ->AskTextOr("TIO " + QString::number(slot + 1) + " konfigurieren", "IP Set IP Address",
                  QString::fromStdString(slotTable[slot].address))
      .toStdString();
}

void Bridge::ShowError(const std::string& text) {
  log.Line(text);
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
  stored.unitChanges = unitChanges;
  return settings.Save(stored, port);
}
