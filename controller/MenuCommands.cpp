#include <QAction>
#include <QPlainTextEdit>

#include "controller/PopupMenu.h"
#include "controller/TNetworkGainManager.h"
#include "platform/EnableTimer.h"
#include "platform/SocketError.h"
#include "stagebox/YI_Manager.h"

void TNetworkGainManager::pmMainPopup() {
  for (int s = 0; s < 4; ++s) {
    if (SetTioIp[s] != nullptr) SetTioIp[s]->setText(TioMenuCaption(s));
  }
  if (mbSaveStart != nullptr) mbSaveStart->setChecked(saveStart);
}

QString TNetworkGainManager::TioMenuCaption(int slot) const {
  std::array<std::string, 4> addresses;
  for (int s = 0; s < 4; ++s) addresses[s] = aTio[s].ipAddress;
  return QString::fromStdString(controller::TioMenuCaption(slot, addresses));
}

// The menu flips a check mark itself when its item is chosen; this is the same choice.
void TNetworkGainManager::mbShowValuesClick() {
  mbShowValues->toggle();
}

void TNetworkGainManager::RescanTio1Click() {
  StartScan();
}

void TNetworkGainManager::StartScan() {
  if (!hTioManager) return;
  Memo1->clear();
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
  tioScanEnd->SetEnabled(true);
}
