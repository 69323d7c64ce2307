#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include "platform/widgets/PaintBox32.h"
#include "window/MainWindow.h"
#include "window/MainWindowLayout.h"
#include "window/PopupMenu.h"

void TMainWindow::BuildForm() {
  setWindowTitle("Network to TIO");
  form = mainwindow::BuildMainWindowLayout(*this);
  ConnectGuarded(form.Button2, &QPushButton::clicked, [this] { bridge->Button2Click(); });
  // Only a choice by the user counts as a change: selecting from the program starts no scan.
  ConnectGuarded(form.cbPort, &QComboBox::activated,
                 [this](int index) { bridge->ChooseAddress(index); });

  menu = mainwindow::BuildPopupMenu(this);
  ConnectGuarded(menu.pmMain, &QMenu::aboutToShow, [this] { pmMainPopup(); });
  ConnectGuarded(menu.mbShowValues, &QAction::toggled,
                 [this](bool on) { bridge->SetShowValues(on); });
  for (QAction* item : menu.SetTioIp) {
    ConnectGuarded(item, &QAction::triggered,
                   [this, item] { bridge->SetTioIp1Click(item->data().toInt()); });
  }
  ConnectGuarded(menu.RescanTio1, &QAction::triggered, [this] { bridge->RescanTio1Click(); });
  ConnectGuarded(menu.StartTIO1, &QAction::triggered, [this] { bridge->StartTIO1Click(); });
  for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(form.Memo1)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(owner, &QWidget::customContextMenuRequested,
                   [this, owner](const QPoint& at) { menu.pmMain->popup(owner->mapToGlobal(at)); });
  }
  ConnectKeys();
}

void TMainWindow::ConnectKeys() {
  // The same exit as closing the window: the program ends once its last window is closed.
  ConnectGuarded(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated,
                 [this] { close(); });
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)})
    ConnectGuarded(new QShortcut(key, this), &QShortcut::activated, [this] { PopupAtFocus(); });
}

void TMainWindow::PopupAtFocus() {
  const QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
  menu.pmMain->popup(at->mapToGlobal(at->rect().center()));
}

void TMainWindow::pmMainPopup() {
  for (int s = 0; s < controller::kSlotCount; ++s)
    menu.SetTioIp[s]->setText(QString::fromStdString(bridge->TioMenuCaption(s)));
  menu.mbSaveStart->setChecked(bridge->SaveStart());
}

// The menu flips a check mark itself when its item is chosen; this is the same choice.
void TMainWindow::mbShowValuesClick() {
  menu.mbShowValues->toggle();
}
