#include "platform/UdpDiscoverySocket.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/YI_Manager.h"

// The whole socket is bound to every interface, so the local address is not used.
void TYI_Manager::CreateScanner(const std::string&) {
  FreeScanner();
  if (scannerFactory) {
    hScanner = scannerFactory();
  } else {
    hScanner = std::make_unique<platform::UdpDiscoverySocket>(kDiscoveryPort, kDiscoveryGroup);
  }
}

void TYI_Manager::FreeScanner() {
  if (!hScanner) return;
  hScanner->StopListening();
  hScanner.reset();
}

void TYI_Manager::DoScan() {
  if (!hScanner) return;
  hScanner->Activate(
      [this](const std::uint8_t* data, std::size_t length) { ScannerRead(data, length); });
  {
    // The entries go, so their connections go first: nothing could reach or close them later,
    // and their notifications would carry ids that name other entries.
    std::lock_guard guard(tableLock);
    for (TYI_Managed_Device& entry : aMD) CloseEntryLocked(entry);
    aMD.clear();
  }
  if (!hScanner->Listening()) return;
  hScanner->SendProbe(BuildProbe());
}

void TYI_Manager::StopScanListening() {
  if (hScanner) hScanner->StopListening();
}

void TYI_Manager::ScannerRead(const std::uint8_t* data, std::size_t length) {
  const std::optional<TYI_Device_Data> found = ParseReply(data, length);
  if (!found) return;
  int lastIndex;
  {
    std::lock_guard guard(tableLock);
    bool matched = false;
    for (TYI_Managed_Device& entry : aMD) {
      if (!EqualsIgnoringAsciiCase(entry.DeviceParam.ip, found->ip)) continue;
      entry.DeviceParam = *found;
      matched = true;
    }
    if (!matched) {
      TYI_Managed_Device& entry = aMD.emplace_back();
      entry.DeviceParam = *found;
      entry.DeviceSettings.inputs = -1;
      entry.DeviceSettings.outputs = -1;
      entry.tioDevice = -1;  // the controller gives it its slot when a slot has its address
    }
    lastIndex = static_cast<int>(aMD.size()) - 1;
  }
  platform::PostMessageW(meHandle, WM_YI_MESSAGE, YI_DEVICE_FOUND, lastIndex);
}
