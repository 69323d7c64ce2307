#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/widgets/PaintBox32.h"
#include "window/MainWindow.h"
#include "window/MainWindowLayout.h"
#include "window/PopupMenu.h"

void TMainWindow::BuildForm() {
  setWindowTitle("Network to TIO");
  const mainwindow::MainWindowControls controls = mainwindow::BuildMainWindowLayout(*this);
  StatusBar1 = controls.StatusBar1;
  Memo1 = controls.Memo1;
  Button2 = controls.Button2;
  cbPort = controls.cbPort;
  pbTioState = controls.pbTioState;
  pData = controls.pData;
  connect(Button2, &QPushButton::clicked, this,
          [this] { bridge->Guarded([this] { bridge->Button2Click(); }); });
  // Only a choice by the user counts as a change: selecting from the program starts no scan.
  connect(cbPort, &QComboBox::activated, this,
          [this](int index) { bridge->Guarded([this, index] { bridge->ChooseAddress(index); }); });

  const mainwindow::PopupMenuItems menu = mainwindow::BuildPopupMenu(this);
  pmMain = menu.pmMain;
  mbShowValues = menu.mbShowValues;
  SetTioIp = menu.SetTioIp;
  RescanTio1 = menu.RescanTio1;
  StartTIO1 = menu.StartTIO1;
  mbSaveStart = menu.mbSaveStart;
  connect(pmMain, &QMenu::aboutToShow, this,
          [this] { bridge->Guarded([this] { pmMainPopup(); }); });
  connect(mbShowValues, &QAction::toggled, this, [this](bool on) { bridge->SetShowValues(on); });
  for (QAction* item : SetTioIp) {
    connect(item, &QAction::triggered, this, [this, item] {
      bridge->Guarded([this, item] { bridge->SetTioIp1Click(item->data().toInt()); });
    });
  }
  connect(RescanTio1, &QAction::triggered, this,
          [this] { bridge->Guarded([this] { bridge->RescanTio1Click(); }); });
  connect(StartTIO1, &QAction::triggered, this,
          [this] { bridge->Guarded([this] { bridge->StartTIO1Click(); }); });
  for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(Memo1)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { pmMain->popup(owner->mapToGlobal(at)); });
  }
}

void TMainWindow::pmMainPopup() {
  for (int s = 0; s < 4; ++s) {
    if (SetTioIp[s] != nullptr)
      SetTioIp[s]->setText(QString::fromStdString(bridge->TioMenuCaption(s)));
  }
  if (mbSaveStart != nullptr) mbSaveStart->setChecked(bridge->SaveStart());
}

// The menu flips a check mark itself when its item is chosen; this is the same choice.
void TMainWindow::mbShowValuesClick() {
  mbShowValues->toggle();
}
