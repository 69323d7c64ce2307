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
  // Before the bridge: its start-up already tells a screen reader of changes.
  ConnectGlance();
  bridge = std::make_unique<TNetworkGainManager>(WithDialogs(std::move(environment), qtDialogs),
                                                 static_cast<TBridgeView&>(*this));
  ConnectDisplays();
}

TMainWindow::~TMainWindow() {
  // Shutdown still logs and repaints, so the bridge goes while the controls are there.
  bridge.reset();
}

QStringList TMainWindow::LogLines() const {
  return form.Memo1->toPlainText().split('\n');
}

void TMainWindow::AppendLog(const std::string& line) {
  form.Memo1->appendPlainText(QString::fromStdString(line));
}

void TMainWindow::ClearLog() {
  form.Memo1->clear();
}

void TMainWindow::FillAddressBox(const platform::AddressList& items, int selected) {
  form.cbPort->clear();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    form.cbPort->addItem(QString::fromStdString(items[i]), i);
  }
  form.cbPort->setCurrentIndex(selected);
}

void TMainWindow::SelectAddress(int index) {
  form.cbPort->setCurrentIndex(index);
}

void TMainWindow::ShowAddressBox(bool shown) {
  form.cbPort->setVisible(shown);
}

void TMainWindow::EnableAddressBox(bool enabled) {
  form.cbPort->setEnabled(enabled);
}

void TMainWindow::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}
