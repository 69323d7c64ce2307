#include <QAction>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTime>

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
  QString caption = "TIO " + QString::number(slot + 1);
  if (!IsValidTio(slot)) return caption;
  const std::string& address = aTio[slot].ipAddress;
  return address.empty() ? caption + " nicht zugeordnet"
                         : caption + ": " + QString::fromStdString(address);
}

void TNetworkGainManager::mbShowValuesClick() {
  mbShowValues->setChecked(!showValues.load());
  showValues = mbShowValues->isChecked();
  UpdateValueDisplay();
}

void TNetworkGainManager::mbShowTioMessagesClick() {
  mbShowTioMessages->setChecked(!mbShowTioMessages->isChecked());
}

void TNetworkGainManager::RescanTio1Click() {
  StartScan();
}

void TNetworkGainManager::StartScan() {
  if (!hTioManager) return;
  Memo1->clear();
  Log("*** Start Tio Scanning " +
      QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString() + " ***");
  try {
    hTioManager->DoScan();
  } catch (const platform::SocketError& error) {
    ShowError(error.what());
    return;
  }
  // The table was emptied: the slots must not name the ids that other units get next.
  UpdateMapping();
  tioScanEnd->SetEnabled(true);
}
