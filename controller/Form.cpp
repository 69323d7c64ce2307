/*
 * Builds the main window's controls and popup menu and connects them to the window's handlers. The
 * layout and menu builders create the widgets and this code keeps their pointers, so each
 * connection has to come after the assignment it uses. User actions run through Guarded.
 */
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "controller/MainWindowLayout.h"
#include "controller/PopupMenu.h"
#include "controller/TNetworkGainManager.h"
#include "platform/PaintBox32.h"

void TNetworkGainManager::BuildForm() {
  setWindowTitle("Network to TIO");
  const controller::MainWindowControls controls = controller::BuildMainWindowLayout(*this);
  StatusBar1 = controls.StatusBar1;
  Memo1 = controls.Memo1;
  Button2 = controls.Button2;
  cbPort = controls.cbPort;
  pbTioState = controls.pbTioState;
  pData = controls.pData;
  pbTioState->OnPaintBuffer = [this](platform::TPaintBox32&) { pbTioStatePaintBuffer(); };
  pData->OnPaintBuffer = [this](platform::TPaintBox32&) { pDataPaintBuffer(); };
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  // Only a choice by the user counts as a change: selecting from the program starts no scan.
  connect(cbPort, &QComboBox::activated, this, [this] { Guarded([this] { cbPortChange(); }); });

  const controller::PopupMenuItems menu = controller::BuildPopupMenu(this);
  pmMain = menu.pmMain;
  mbShowValues = menu.mbShowValues;
  SetTioIp = menu.SetTioIp;
  RescanTio1 = menu.RescanTio1;
  StartTIO1 = menu.StartTIO1;
  mbSaveStart = menu.mbSaveStart;
  connect(pmMain, &QMenu::aboutToShow, this, [this] { Guarded([this] { pmMainPopup(); }); });
  // The signal toggled also fires when the program sets the check mark. The flag has to be set
  // first, because UpdateValueDisplay reads it and returns at once when it is off.
  connect(mbShowValues, &QAction::toggled, this, [this](bool on) {
    showValues = on;
    Guarded([this] { UpdateValueDisplay(); });
  });
  // One handler serves all slot items: the number stored in the item's data tells them apart and
  // is read when the item is chosen.
  for (QAction* item : SetTioIp) {
    connect(item, &QAction::triggered, this,
            [this, item] { Guarded([this, item] { SetTioIp1Click(item->data().toInt()); }); });
  }
  connect(RescanTio1, &QAction::triggered, this,
          [this] { Guarded([this] { RescanTio1Click(); }); });
  connect(StartTIO1, &QAction::triggered, this, [this] { Guarded([this] { StartTIO1Click(); }); });
  // The log view would otherwise open its own edit menu. The position arrives in the coordinates
  // of the widget clicked, so that same widget has to map it to the screen.
  for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(Memo1)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { pmMain->popup(owner->mapToGlobal(at)); });
  }
}
