#pragma once

#include <array>

#include "controller/ChannelBank.h"

class QAction;
class QMenu;
class QWidget;

namespace mainwindow {

// The items the window acts on; the separators are in the menu only.
struct PopupMenuItems {
  QMenu* menu = nullptr;
  QAction* updateValues = nullptr;
  // Tag (QAction data) 0 to 3: the slot each item configures.
  std::array<QAction*, controller::kSlotCount> slotItems{};
  QAction* showTioMessages = nullptr;
  QAction* showTioList = nullptr;
  QAction* startTio = nullptr;
  QAction* sendValuesAgain = nullptr;
  QAction* saveStart = nullptr;
};

// The main window's popup menu, owned by parent. The slot captions are set before each opening.
PopupMenuItems BuildPopupMenu(QWidget* parent);

}  // namespace mainwindow
