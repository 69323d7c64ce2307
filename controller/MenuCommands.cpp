#include "controller/MenuCommands.h"

#include "controller/SlotStatus.h"
#include "controller/TNetworkGainManager.h"
#include "platform/EnableTimer.h"
#include "platform/SocketError.h"
#include "stagebox/YI_Manager.h"

namespace controller {

std::string TioMenuCaption(int slot, const std::array<std::string, kSlotCount>& addresses) {
  std::string caption = "TIO " + std::to_string(slot + 1);
  if (slot < 0 || slot >= kSlotCount) return caption;
  const std::string& address = addresses[slot];
  return address.empty() ? caption + " nicht zugeordnet" : caption + ": " + address;
}

}  // namespace controller

std::string TNetworkGainManager::TioMenuCaption(int slot) const {
  std::array<std::string, controller::kSlotCount> addresses;
  for (int s = 0; s < controller::kSlotCount; ++s) addresses[s] = aTio[s].ipAddress;
  return controller::TioMenuCaption(slot, addresses);
}

void TNetworkGainManager::SetShowValues(bool on) {
  showValues = on;
  Guarded([this] { UpdateValueDisplay(); });
}

void TNetworkGainManager::UpdateValueDisplay() {
  if (!showValues.load()) return;
  // The console thread never paints: the repaint is posted to the window thread, and requests
  // that are still pending merge into one.
  if (repaintPending.exchange(true)) return;
  platform::PostMessageW(Handle(), kRepaintValuesMessage, 0, 0);
}

void TNetworkGainManager::RescanTio1Click() {
  StartScan();
}

void TNetworkGainManager::StartScan() {
  if (!hTioManager) return;
  view.ClearLog();
  Log("*** Start Tio Scanning " + LongLocalTime() + " ***");
  // The scan empties the table and the first reply may be entered at once under an old id: no
  // slot may name an id until the mapping is taken again, whether the scan starts or fails.
  for (TTioDaten& tio : aTio) tio.managerId = -1;
  try {
    hTioManager->DoScan();
  } catch (const platform::SocketError& error) {
    UpdateMapping();
    ShowError(error.what());
    return;
  }
  UpdateMapping();
  // The scan closed every unit's link: no slot is served until its unit is found or tried again.
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (aTio[s].status != controller::kSlotNotRunning)
      SetSlotStatus(s, controller::kSlotNotRunning);
  }
  tioScanEnd->SetEnabled(true);
}
