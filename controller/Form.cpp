#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::BuildForm() {
  setWindowTitle("Network to TIO");
  resize(456, 279);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(8, 8, 257, 246);
  Button2 = new QPushButton("SET PORT", this);
  Button2->setGeometry(271, 202, 177, 25);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  cbPort = new QComboBox(this);
  cbPort->setGeometry(271, 233, 177, 21);
  connect(cbPort, &QComboBox::activated, this, [this] { cbPortChange(); });
  pmMain = new QMenu(this);
  mbShowValues = pmMain->addAction("Update Value Display");
  mbShowValues->setCheckable(true);
  connect(mbShowValues, &QAction::triggered, this, [this] { mbShowValuesClick(); });
}
