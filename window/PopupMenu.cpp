#include "window/PopupMenu.h"

#include <QMenu>

#include "controller/MenuCommands.h"

namespace mainwindow {
namespace {

QAction* AddItem(QMenu& menu, const char* name, const QString& caption, bool checkable = false,
                 int tag = 0) {
  QAction* action = menu.addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  action->setCheckable(checkable);
  action->setData(tag);
  return action;
}

QAction* AddSeparator(QMenu& menu, const char* name) {
  QAction* separator = menu.addSeparator();
  separator->setObjectName(QString::fromLatin1(name));
  separator->setData(0);
  return separator;
}

}  // namespace

PopupMenuItems BuildPopupMenu(QWidget* parent) {
  PopupMenuItems items;
  items.pmMain = new QMenu(parent);
  items.pmMain->setObjectName(QStringLiteral("pmMain"));
  QMenu& menu = *items.pmMain;
  items.mbShowValues = AddItem(menu, "mbShowValues", QStringLiteral("Update Value Display"), true);
  items.N1 = AddSeparator(menu, "N1");
  const std::array<const char*, controller::kSlotCount> slotNames = {"SetTioIp1", "SetTioIp2",
                                                                     "SetTioIp3", "SetTioIp4"};
  for (int slot = 0; slot < controller::kSlotCount; ++slot) {
    items.SetTioIp[slot] =
        AddItem(menu, slotNames[slot], QString::fromStdString(controller::TioMenuCaption(slot, {})),
                false, slot);
  }
  items.mbShowTioMessages =
      AddItem(menu, "mbShowTioMessages", QStringLiteral("Show TIO Messages"), true);
  items.N2 = AddSeparator(menu, "N2");
  items.RescanTio1 = AddItem(menu, "RescanTio1", QStringLiteral("Show Tio List"));
  items.N3 = AddSeparator(menu, "N3");
  items.StartTIO1 = AddItem(menu, "StartTIO1", QStringLiteral("Start TIO"));
  items.N4 = AddSeparator(menu, "N4");
  items.mbSaveStart = AddItem(menu, "mbSaveStart", QStringLiteral("Save Start"), true);
  // The mark only shows the stored setting; a click must not flip it.
  QAction* saveStart = items.mbSaveStart;
  QObject::connect(saveStart, &QAction::triggered, saveStart,
                   [saveStart](bool checked) { saveStart->setChecked(!checked); });
  return items;
}

}  // namespace mainwindow
