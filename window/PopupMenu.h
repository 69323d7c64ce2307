#pragma once

#include <array>

#include "controller/ChannelBank.h"

class QAction;
class QMenu;
class QWidget;

namespace mainwindow {

struct PopupMenuItems {
  QMenu* menu = nullptr;
  QAction* updateValues = nullptr;
  QAction* separator1 = nullptr;
  // Tag (QAction data) 0 to 3: the slot each item configures.
  std::array<QAction*, controller::kSlotCount> slotItems{};
  QAction* showTioMessages = nullptr;
  QAction* separator2 = nullptr;
  QAction* showTioList = nullptr;
  QAction* separator3 = nullptr;
  QAction* startTio = nullptr;
  QAction* separator4 = nullptr;
  QAction* saveStart = nullptr;
};

// The main window's popup menu, owned by parent. The slot captions are set before each opening.
PopupMenuItems BuildPopupMenu(QWidget* parent);

}  // namespace mainwindow
