/*
 * Builds the popup menu in display order and returns pointers to its items. The menu belongs to
 * the given parent and the actions to the menu, so the result must not be used after the parent is
 * gone. Apart from the Save Start handler nothing is connected here; the caller attaches the
 * commands.
 */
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
  // Items without a tag of their own carry 0, the same as the first slot's item, so the tag tells
  // slots apart only among the slot items.
  action->setData(tag);
  return action;
}

void AddSeparator(QMenu& menu, const char* name) {
  QAction* separator = menu.addSeparator();
  separator->setObjectName(QString::fromLatin1(name));
  separator->setData(0);
}

}  // namespace

PopupMenuItems BuildPopupMenu(QWidget* parent) {
  PopupMenuItems items;
  items.menu = new QMenu(parent);
  items.menu->setObjectName(QStringLiteral("popupMenu"));
  QMenu& menu = *items.menu;
  items.updateValues = AddItem(menu, "updateValues", QStringLiteral("Update Value Display"), true);
  AddSeparator(menu, "separator1");
  const std::array<const char*, controller::kSlotCount> slotNames = {"slotItem1", "slotItem2",
                                                                     "slotItem3", "slotItem4"};
  // The index serves as array position, name index and tag alike, so slotItems[2] is "slotItem3"
  // with tag 2.
  for (int slot = 0; slot < controller::kSlotCount; ++slot) {
    items.slotItems[slot] =
        AddItem(menu, slotNames[slot],
                QString::fromStdString(controller::SlotMenuCaption(slot, {})), false, slot);
  }
  items.showTioMessages =
      AddItem(menu, "showTioMessages", QStringLiteral("Show TIO Messages"), true);
  AddSeparator(menu, "separator2");
  items.showTioList = AddItem(menu, "showTioList", QStringLiteral("Show Tio List"));
  AddSeparator(menu, "separator3");
  items.startTio = AddItem(menu, "startTio", QStringLiteral("Start TIO"));
  items.sendValuesAgain =
      AddItem(menu, "sendValuesAgain", QStringLiteral("Send the Console's Values Again"));
  AddSeparator(menu, "separator4");
  items.saveStart = AddItem(menu, "saveStart", QStringLiteral("Save Start"), true);
  // The mark only shows the stored setting; a click must not flip it.
  QAction* saveStart = items.saveStart;
  // Qt flips a checkable action before it emits triggered, so the handler sets the opposite: a
  // click on a set mark arrives as false and is put back to true. setChecked does not emit
  // triggered, so this cannot recurse.
  QObject::connect(saveStart, &QAction::triggered, saveStart,
                   [saveStart](bool checked) { saveStart->setChecked(!checked); });
  return items;
}

}  // namespace mainwindow
