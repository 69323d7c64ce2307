#include "controller/MenuCommands.h"

#include "controller/Bridge.h"
#include "controller/NetworkSide.h"
#include "controller/SlotStatus.h"
#include "platform/SocketError.h"

namespace controller {

std::string SlotMenuCaption(int slot, const std::array<std::string, kSlotCount>& addresses) {
  std::string caption = "TIO " + std::to_string(slot + 1);
  if (slot < 0 || slot >= kSlotCount) return caption;
  const std::string& address = addresses[slot];
  return address.empty() ? caption + " nicht zugeordnet" : caption + ": " + address;
}

}  // namespace controller

void Bridge::SetShowValues(bool on) {
  showValues = on;
  SaveSettings();
  if (on) view.ShowValues();
}

void Bridge::ShowTioList() {
  const int connected = units.ConnectedCount();
  if (connected > 0 && !ScanConfirmed(connected)) return;
  ScanForUnits();
}

// A show may be running on these units: No, the default, leaves them connected.
bool Bridge::ScanConfirmed(int connectedUnits) {
  const std::string what =
      connectedUnits == 1
          ? "the connection to the 1 connected unit"
          : "the connections to the " + std::to_string(connectedUnits) + " connected units";
  const int answer = environment.dialogs->ShowMessage(
      QString::fromStdString("A scan closes " + what + " for about 6 s. Scan now?"),
      "Show Tio List", platform::kWarningIcon | platform::kYesNo | platform::kDefaultSecond);
  return answer == platform::kAnsweredYes;
}

void Bridge::ScanForUnits() {
  view.ClearLog();
  log.Line("*** Start Tio Scanning " + BridgeLog::LongLocalTime() + " ***");
  // No slot names an id until the mapping is taken again, whether the scan starts or fails.
  for (int s = 0; s < controller::kSlotCount; ++s) slotTable.SetUnitId(s, -1);
  bool wasListening = false;
  bool scans = false;
  try {
    scans = network.Run([this, &wasListening] { return side->ActivateScan(wasListening); });
    if (scans) {
      if (!wasListening) units.BeginScan();
      // A reply that arrives from now on is handled after this, so the clear never wipes it.
      units.Clear();
      network.Run([this] { side->SendProbe(); });
    }
  } catch (const platform::SocketError& error) {
    MapSlotsToUnits();
    ShowError(error.what());
    return;
  }
  MapSlotsToUnits();
  // The scan closed every unit's link: no slot is served until its unit is found or tried again.
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (slotTable[s].status != controller::kSlotNotRunning)
      slotTable.SetStatus(s, controller::kSlotNotRunning);
  }
  if (!scanEndTimer.isActive()) scanEndTimer.start();
}
