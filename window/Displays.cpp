/*
 * Copies the bridge's state into plain arrays and hands them to the painters, which know nothing
 * of the bridge. ShowSlotStatus and ShowValues ask for a repaint and then announce that the spoken
 * description changed too.
 */
#include "platform/widgets/PaintBox.h"
#include "window/DisplayGeometry.h"
#include "window/MainWindow.h"
#include "window/MainWindowLayout.h"

// The displays show the bridge's state, so they paint only once the bridge exists.
void MainWindow::ConnectDisplays() {
  form.statusStrip->OnPaintBuffer = [this](platform::PaintBox&) { PaintStatusStripBuffer(); };
  form.valueGrid->OnPaintBuffer = [this](platform::PaintBox&) { PaintValueGridBuffer(); };
}

void MainWindow::PaintStatusStripBuffer() {
  mainwindow::SlotStatuses statuses{};
  for (int s = 0; s < controller::kSlotCount; ++s) statuses[s] = bridge->SlotStatus(s);
  mainwindow::PaintStatusStrip(form.statusStrip->Buffer(), statuses);
}

void MainWindow::PaintValueGridBuffer() {
  controller::BankSnapshot values;
  // One snapshot serves both passes, so the marks see the same phantom flags as the fills beneath
  // them.
  bridge->CopyBankTo(values);
  mainwindow::PaintValueGrid(form.valueGrid->Buffer(), values, mainwindow::FormColor32(*this),
                             mainwindow::FormTextColor32(*this));
  mainwindow::ChannelAgreements agreements;
  for (int n = 0; n < controller::kBankChannels; ++n)
    agreements[n] = bridge->ChannelAtUnitOf(n).agreement;
  // Has to follow PaintValueGrid, which would wipe the marks.
  mainwindow::PaintDriftMarks(form.valueGrid->Buffer(), agreements, values,
                              mainwindow::FormColor32(*this));
}

void MainWindow::ShowSlotStatus() {
  // May run during the bridge's start-up, before ConnectDisplays has set a paint handler.
  form.statusStrip->Repaint();
  DescriptionChanged(form.statusStrip);
}

void MainWindow::ShowValues() {
  form.valueGrid->Repaint();
  DescriptionChanged(form.valueGrid);
}
