#include "window/MainWindow.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace {

TEnvironment WithDialogs(TEnvironment environment, platform::Dialogs& dialogs) {
  if (environment.dialogs == nullptr) environment.dialogs = &dialogs;
  return environment;
}

}  // namespace

TMainWindow::TMainWindow(TEnvironment environment, QWidget* parent) : QWidget(parent) {
  BuildForm();
  bridge = std::make_unique<TNetworkGainManager>(WithDialogs(std::move(environment), qtDialogs),
                                                 static_cast<TBridgeView&>(*this));
  ConnectDisplays();
}

TMainWindow::~TMainWindow() {
  // Shutdown still logs and repaints, so the bridge goes while the controls are there.
  bridge.reset();
}

QStringList TMainWindow::LogLines() const {
  return Memo1->toPlainText().split('\n');
}

void TMainWindow::AppendLog(const std::string& line) {
  Memo1->appendPlainText(QString::fromStdString(line));
}

void TMainWindow::ClearLog() {
  Memo1->clear();
}

void TMainWindow::FillAddressBox(const platform::AddressList& items, int selected) {
  cbPort->clear();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    cbPort->addItem(QString::fromStdString(items[i]), i);
  }
  cbPort->setCurrentIndex(selected);
}

void TMainWindow::SelectAddress(int index) {
  cbPort->setCurrentIndex(index);
}

void TMainWindow::ShowAddressBox(bool shown) {
  cbPort->setVisible(shown);
}

void TMainWindow::EnableAddressBox(bool enabled) {
  cbPort->setEnabled(enabled);
}

void TMainWindow::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}
