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
  form = mainwindow::BuildMainWindowLayout(*this);
  connect(form.Button2, &QPushButton::clicked, this,
          [this] { bridge->Guarded([this] { bridge->Button2Click(); }); });
  // Only a choice by the user counts as a change: selecting from the program starts no scan.
  connect(form.cbPort, &QComboBox::activated, this,
          [this](int index) { bridge->Guarded([this, index] { bridge->ChooseAddress(index); }); });

  menu = mainwindow::BuildPopupMenu(this);
  connect(menu.pmMain, &QMenu::aboutToShow, this,
          [this] { bridge->Guarded([this] { pmMainPopup(); }); });
  connect(menu.mbShowValues, &QAction::toggled, this,
          [this](bool on) { bridge->SetShowValues(on); });
  for (QAction* item : menu.SetTioIp) {
    connect(item, &QAction::triggered, this, [this, item] {
      bridge->Guarded([this, item] { bridge->SetTioIp1Click(item->data().toInt()); });
    });
  }
  connect(menu.RescanTio1, &QAction::triggered, this,
          [this] { bridge->Guarded([this] { bridge->RescanTio1Click(); }); });
  connect(menu.StartTIO1, &QAction::triggered, this,
          [this] { bridge->Guarded([this] { bridge->StartTIO1Click(); }); });
  for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(form.Memo1)}) {
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { menu.pmMain->popup(owner->mapToGlobal(at)); });
  }
}

void TMainWindow::pmMainPopup() {
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (menu.SetTioIp[s] != nullptr)
      menu.SetTioIp[s]->setText(QString::fromStdString(bridge->TioMenuCaption(s)));
  }
  if (menu.mbSaveStart != nullptr) menu.mbSaveStart->setChecked(bridge->SaveStart());
}

// The menu flips a check mark itself when its item is chosen; this is the same choice.
void TMainWindow::mbShowValuesClick() {
  menu.mbShowValues->toggle();
}
