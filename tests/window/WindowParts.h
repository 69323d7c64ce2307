#pragma once

#include <QAction>

#include "platform/widgets/PaintBox.h"
#include "window/MainWindow.h"

namespace testsupport {

// The window's parts as a test finds them: by their object names.
inline platform::PaintBox* Grid(const MainWindow& window) {
  return window.findChild<platform::PaintBox*>(QStringLiteral("valueGrid"));
}

inline platform::PaintBox* StatusStrip(const MainWindow& window) {
  return window.findChild<platform::PaintBox*>(QStringLiteral("statusStrip"));
}

inline QAction* SaveStartItem(const MainWindow& window) {
  return window.findChild<QAction*>(QStringLiteral("saveStart"));
}

}  // namespace testsupport
