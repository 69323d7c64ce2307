#include "window/MainWindow.h"

#include <QComboBox>
#include <QPlainTextEdit>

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
}

MainWindow::~MainWindow() {
  // Shutdown still logs and repaints, so the bridge goes while the controls are there.
  bridge.reset();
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
