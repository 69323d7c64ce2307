#include "window/MainWindow.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalBlocker>

namespace {

BridgeEnvironment WithDialogs(BridgeEnvironment environment, platform::Dialogs& dialogs) {
  if (environment.dialogs == nullptr) environment.dialogs = &dialogs;
  return environment;
}

}  // namespace

MainWindow::MainWindow(BridgeEnvironment environment, QWidget* parent) : QWidget(parent) {
  BuildForm();
  // Before the bridge: its start-up already tells a screen reader of changes.
  ConnectGlance();
  bridge = std::make_unique<Bridge>(WithDialogs(std::move(environment), qtDialogs),
                                    static_cast<BridgeView&>(*this));
  ConnectDisplays();
  ShowStoredChoices();
}

MainWindow::~MainWindow() {
  // A maximised window comes back at the size the user gave it.
  const bool sizedBySystem = isMaximized() || isFullScreen();
  bridge->KeepWindowSize(sizedBySystem && normalGeometry().isValid() ? normalGeometry().size()
                                                                     : size());
  // Shutdown still logs and repaints, so the bridge goes while the controls are there.
  bridge.reset();
}

void MainWindow::ShowStoredChoices() {
  {
    // The stored choice, not the user's: nothing to save or repaint.
    const QSignalBlocker quiet(popupMenu.updateValues);
    popupMenu.updateValues->setChecked(bridge->ShowsValues());
  }
  const QSize stored = bridge->StoredWindowSize();
  if (stored.width() <= 0 || stored.height() <= 0) return;
  // A file from a larger screen must not open the window beyond this one.
  resize(screen() != nullptr ? stored.boundedTo(screen()->availableSize()) : stored);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  mainwindow::PlaceControls(form, width(), height());
}

QStringList MainWindow::LogLines() const {
  return form.log->toPlainText().split('\n');
}

void MainWindow::AppendLog(const std::string& line) {
  form.log->appendPlainText(QString::fromStdString(line));
}

void MainWindow::ClearLog() {
  form.log->clear();
}

void MainWindow::FillAddressBox(const platform::AddressList& items, int selected) {
  form.addressBox->clear();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    form.addressBox->addItem(QString::fromStdString(items[i]), i);
  }
  form.addressBox->setCurrentIndex(selected);
}

void MainWindow::SelectAddress(int index) {
  form.addressBox->setCurrentIndex(index);
}

void MainWindow::ShowAddressBox(bool shown) {
  form.addressBox->setVisible(shown);
}

void MainWindow::EnableAddressBox(bool enabled) {
  form.addressBox->setEnabled(enabled);
}

void MainWindow::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}
