#include "platform/widgets/PaintBox32.h"
#include "window/DisplayGeometry.h"
#include "window/MainWindow.h"
#include "window/MainWindowLayout.h"

// The displays show the bridge's state, so they paint only once the bridge exists.
void TMainWindow::ConnectDisplays() {
  form.pbTioState->OnPaintBuffer = [this](platform::TPaintBox32&) { pbTioStatePaintBuffer(); };
  form.pData->OnPaintBuffer = [this](platform::TPaintBox32&) { pDataPaintBuffer(); };
}

void TMainWindow::pbTioStatePaintBuffer() {
  mainwindow::SlotStatuses statuses{};
  for (int s = 0; s < controller::kSlotCount; ++s) statuses[s] = bridge->SlotStatus(s);
  mainwindow::PaintTioState(form.pbTioState->Buffer(), statuses);
}

void TMainWindow::pDataPaintBuffer() {
  controller::BankSnapshot values;
  bridge->CopyBankTo(values);
  mainwindow::PaintValueGrid(form.pData->Buffer(), values, mainwindow::FormColor32(*this),
                             mainwindow::FormTextColor32(*this));
}

void TMainWindow::ShowSlotStatus() {
  form.pbTioState->Repaint();
  DescriptionChanged(form.pbTioState);
}

void TMainWindow::ShowValues() {
  form.pData->Repaint();
  DescriptionChanged(form.pData);
}
