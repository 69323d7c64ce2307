#include "controller/MenuCommands.h"

#include "controller/Bridge.h"
#include "controller/SlotStatus.h"
#include "platform/EnableTimer.h"
#include "platform/SocketError.h"
#include "stagebox/UnitTable.h"

namespace controller {

std::string SlotMenuCaption(int slot, const std::array<std::string, kSlotCount>& addresses) {
  std::string caption = "TIO " + std::to_string(slot + 1);
  if (slot < 0 || slot >= kSlotCount) return caption;
  const std::string& address = addresses[slot];
  return address.empty() ? caption + " nicht zugeordnet" : caption + ": " + address;
}

}  // namespace controller

std::string Bridge::SlotMenuCaption(int slot) const {
  std::array<std::string, controller::kSlotCount> addresses;
  for (int s = 0; s < controller::kSlotCount; ++s) addresses[s] = slotTable[s].address;
  return controller::SlotMenuCaption(slot, addresses);
}

void Bridge::SetShowValues(bool on) {
  showValues = on;
  Guarded([this] { UpdateValueDisplay(); });
}

void Bridge::UpdateValueDisplay() {
  if (!showValues.load()) return;
  // The console thread never paints: the repaint is posted to the window thread, and requests
  // that are still pending merge into one.
  if (repaintPending.exchange(true)) return;
  platform::PostMessageW(Handle(), kRepaintValuesMessage, 0, 0);
}

void Bridge::ScanForUnits() {
  StartScan();
}

void Bridge::StartScan() {
  if (!unitTable) return;
  view.ClearLog();
  Log("*** Start Tio Scanning " + LongLocalTime() + " ***");
  // The scan empties the table and the first reply may be entered at once under an old id: no
  // slot may name an id until the mapping is taken again, whether the scan starts or fails.
  for (SlotEntry& tio : slotTable) tio.unitId = -1;
  try {
    unitTable->Scan();
  } catch (const platform::SocketError& error) {
    MapSlotsToUnits();
    ShowError(error.what());
    return;
  }
  MapSlotsToUnits();
  // The scan closed every unit's link: no slot is served until its unit is found or tried again.
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (slotTable[s].status != controller::kSlotNotRunning)
      SetSlotStatus(s, controller::kSlotNotRunning);
  }
  scanEndTimer->SetEnabled(true);
}
