/*
 * Builds the controls and the popup menu and ties their signals to bridge calls. BuildForm runs
 * before the bridge exists, so the handlers capture the window and look the bridge up only when
 * they fire. State flows back into the menu in UpdateMenu, each time it is about to open.
 */
#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include "platform/widgets/PaintBox.h"
#include "window/MainWindow.h"
#include "window/MainWindowLayout.h"
#include "window/PopupMenu.h"

void MainWindow::BuildForm() {
  setWindowTitle("Network to TIO");
  form = mainwindow::BuildMainWindowLayout(*this);
  ConnectGuarded(form.setPortButton, &QPushButton::clicked,
                 [this] { bridge->ChangeConsolePort(); });
  // Only a choice by the user counts as a change: selecting from the program starts no scan.
  ConnectGuarded(form.addressBox, &QComboBox::activated,
                 [this](int index) { bridge->ChooseAddress(index); });

  popupMenu = mainwindow::BuildPopupMenu(this);
  ConnectGuarded(popupMenu.menu, &QMenu::aboutToShow, [this] { UpdateMenu(); });
  // toggled also fires when the program sets the check mark, which is why ShowStoredChoices blocks
  // signals while it does so.
  ConnectGuarded(popupMenu.updateValues, &QAction::toggled,
                 [this](bool on) { bridge->SetShowValues(on); });
  for (QAction* item : popupMenu.slotItems) {
    // The number for the bridge travels in the item's data, so one handler serves all slots. The
    // item is captured by value because the loop variable is gone when the handler runs.
    ConnectGuarded(item, &QAction::triggered,
                   [this, item] { bridge->SetSlotAddress(item->data().toInt()); });
  }
  ConnectGuarded(popupMenu.showTioList, &QAction::triggered, [this] { bridge->ScanForUnits(); });
  ConnectGuarded(popupMenu.startTio, &QAction::triggered, [this] { bridge->RestartSlots(); });
  ConnectGuarded(popupMenu.sendValuesAgain, &QAction::triggered,
                 [this] { bridge->SendConsoleValuesAgain(); });
  ConnectGuarded(popupMenu.showTioMessages, &QAction::toggled,
                 [this](bool on) { bridge->SetShowTioMessages(on); });
  // The log is listed as well because a text edit otherwise opens its own standard menu.
  for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(form.log)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(owner, &QWidget::customContextMenuRequested, [this, owner](const QPoint& at) {
      // popup() wants screen coordinates, while the request carries a local position.
      popupMenu.menu->popup(owner->mapToGlobal(at));
    });
  }
  ConnectKeys();
}

void MainWindow::ConnectKeys() {
  // The same exit as closing the window: the program ends once its last window is closed.
  ConnectGuarded(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated,
                 [this] { close(); });
  // These keys have no pointer position, so they open the menu over the focused control.
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)})
    ConnectGuarded(new QShortcut(key, this), &QShortcut::activated, [this] { PopupAtFocus(); });
}

void MainWindow::PopupAtFocus() {
  // Without a focused child the window's own centre is used.
  const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
  popupMenu.menu->popup(at->mapToGlobal(at->rect().center()));
}

void MainWindow::UpdateMenu() {
  // Relies on slotItems holding an entry for every slot.
  for (int s = 0; s < controller::kSlotCount; ++s)
    popupMenu.slotItems[s]->setText(QString::fromStdString(bridge->SlotMenuCaption(s)));
  popupMenu.saveStart->setChecked(bridge->SaveStart());
}

// The menu flips a check mark itself when its item is chosen; this is the same choice.
void MainWindow::ToggleValueDisplay() {
  // toggle() emits toggled, so the handler from BuildForm tells the bridge; calling the bridge
  // directly would leave the check mark behind.
  popupMenu.updateValues->toggle();
}
