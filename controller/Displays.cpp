#include <QAction>

#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::pbTioStatePaintBuffer() {}

void TNetworkGainManager::pDataPaintBuffer() {}

void TNetworkGainManager::RepaintTioState() {}

void TNetworkGainManager::UpdateValueDisplay() {
  if (!showValues.load()) return;
  // The console thread never paints: the repaint is queued to the window thread, and requests
  // that are still pending merge into one.
  if (repaintPending.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        repaintPending = false;
        RepaintValues();
      },
      Qt::QueuedConnection);
}

void TNetworkGainManager::RepaintValues() {}
