#include <algorithm>

#include "console/SACServer.h"
#include "controller/TNetworkGainManager.h"
#include "platform/SocketError.h"

namespace {

constexpr int kHighestPort = 65535;

int PortFromText(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : -1;
}

}  // namespace

platform::AddressList TNetworkGainManager::GetLocalIpList() const {
  return environment.hostAddresses();
}

// Only the user's choice (activated) starts a scan, so filling and selecting here starts none.
void TNetworkGainManager::FillAddressBox() {
  auto found = std::find(ipList.begin(), ipList.end(), myIp);
  addressIndex = static_cast<int>(found - ipList.begin());
  if (found == ipList.end()) {
    myIp = ipList.front();
    addressIndex = 0;
  }
  view.FillAddressBox(ipList, addressIndex);
}

void TNetworkGainManager::ChooseAddress(int index) {
  if (index < 0 || index >= static_cast<int>(ipList.size())) return;
  view.SelectAddress(index);
  addressIndex = index;
  cbPortChange();
}

void TNetworkGainManager::cbPortChange() {
  if (addressIndex < 0 || addressIndex >= static_cast<int>(ipList.size())) return;
  myIp = ipList[addressIndex];
  SaveSettings();
  StartScan();
}

// So that an admin sees how far the default reaches, or what a list of their own came to.
void TNetworkGainManager::LogConsoleReach() {
  std::string ranges;
  for (const std::string& range : SACConnection->Admitted()) ranges += " " + range;
  Log("Console port admits:" + (ranges.empty() ? std::string(" no one") : ranges));
}

// The same port is no change only while the server listens on it; otherwise it is the mend.
void TNetworkGainManager::SetServerPort(int p) {
  if (p == port && consoleListening) return;
  port = p;
  consoleListening = false;
  SACConnection->Rebind(p);
  consoleListening = true;
  Log("Current network port: " + std::to_string(p));
}

void TNetworkGainManager::Button2Click() {
  QString text = QString::number(port);
  if (!environment.dialogs->InputQuery("Change Port", "Enter new port", text)) return;
  const int n = PortFromText(text);
  if (n <= 0 || n > kHighestPort || (n == port && consoleListening)) return;
  if (SACConnection->HasClient()) {
    const int answer = environment.dialogs->MessageBoxW(
        "All Connections will disconnect!\r\n\r\nSure to change the port?", "Change TCP/IP PORT",
        platform::MB_ICONWARNING | platform::MB_YESNO);
    if (answer != platform::IDYES) return;
  }
  Log("Stop Server");
  SACConnection->DropClient();
  try {
    SetServerPort(n);
  } catch (const platform::SocketError& error) {
    ShowError(error.what());
  }
  SaveSettings();
}

void TNetworkGainManager::SetTioIp1Click(int tag) {
  if (!IsValidTio(tag)) return;
  aTio[tag].ipAddress = AskTioIp(tag);
  aTio[tag].problemLogged = false;  // another unit, or the same one started afresh
  SaveSettings();
  StartTio(tag);
}

std::string TNetworkGainManager::AskTioIp(int slot) {
  return environment.dialogs
      ->InputBox("TIO " + QString::number(slot + 1) + " konfigurieren", "IP Set IP Address",
                 QString::fromStdString(aTio[slot].ipAddress))
      .toStdString();
}

void TNetworkGainManager::ShowError(const std::string& text) {
  Log(text);
  environment.dialogs->MessageBoxW(QString::fromStdString(text), "Vorenta", platform::MB_ICONERROR);
}
