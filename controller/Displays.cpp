#include "controller/DisplayGeometry.h"
#include "controller/MainWindowLayout.h"
#include "controller/TNetworkGainManager.h"
#include "platform/PaintBox32.h"

void TNetworkGainManager::pbTioStatePaintBuffer() {
  std::array<int, 4> statuses{};
  for (int s = 0; s < 4; ++s) statuses[s] = aTio[s].status;
  controller::PaintTioState(pbTioState->Buffer(), statuses);
}

void TNetworkGainManager::pDataPaintBuffer() {
  controller::BankSnapshot values;
  CopyBankTo(values);
  controller::PaintValueGrid(pData->Buffer(), values, controller::FormColor32(*this),
                             controller::FormTextColor32(*this));
}

void TNetworkGainManager::RepaintTioState() {
  // Every change of a slot's status is shown at once, so a failed unit never keeps its old colour.
  if (pbTioState != nullptr) pbTioState->Repaint();
}

void TNetworkGainManager::UpdateValueDisplay() {
  if (!showValues.load()) return;
  // The console thread never paints: the repaint is posted to the window thread, and requests
  // that are still pending merge into one.
  if (repaintPending.exchange(true)) return;
  platform::PostMessageW(Handle(), kRepaintValuesMessage, 0, 0);
}

void TNetworkGainManager::RepaintValues() {
  pData->Repaint();
}
