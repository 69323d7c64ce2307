#pragma once

#include <array>

#include "controller/ChannelBank.h"

class QAction;
class QMenu;
class QWidget;

namespace mainwindow {

struct PopupMenuItems {
  QMenu* pmMain = nullptr;
  QAction* mbShowValues = nullptr;
  QAction* N1 = nullptr;
  // Tag (QAction data) 0 to 3: the slot each item configures.
  std::array<QAction*, controller::kSlotCount> SetTioIp{};
  QAction* mbShowTioMessages = nullptr;
  QAction* N2 = nullptr;
  QAction* RescanTio1 = nullptr;
  QAction* N3 = nullptr;
  QAction* StartTIO1 = nullptr;
  QAction* N4 = nullptr;
  QAction* mbSaveStart = nullptr;
};

// The main window's popup menu, owned by parent. The slot captions are set before each opening.
PopupMenuItems BuildPopupMenu(QWidget* parent);

}  // namespace mainwindow
