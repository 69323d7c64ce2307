#pragma once

#include <cstdint>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QWidget;

namespace platform {
class PaintBox;
}

namespace mainwindow {

struct MainWindowControls {
  QStatusBar* statusBar = nullptr;
  QPlainTextEdit* log = nullptr;
  QPushButton* setPortButton = nullptr;
  // The local address the units are reached from; the console port is "SET PORT"'s.
  QComboBox* addressBox = nullptr;
  platform::PaintBox* statusStrip = nullptr;
  platform::PaintBox* valueGrid = nullptr;
};

constexpr int kFormClientWidth = 456;
constexpr int kFormClientHeight = 279;
constexpr int kStatusBarHeight = 19;
// The log memo keeps the newest lines up to this many.
constexpr int kLogLines = 10000;

// Builds the form's controls on form, in tab order, sizes the form and sets its font, colour
// and icon. The status bar follows the bottom edge.
MainWindowControls BuildMainWindowLayout(QWidget& form);
// Places the controls for a form of this client size: beyond the default size, the log takes
// the extra width and height, and the displays, the button and the address box keep their size
// and their places beside it; below it, every control keeps the place of the default size.
void PlaceControls(const MainWindowControls& controls, int clientWidth, int clientHeight);

// The form's background and text colours as opaque ARGB, for the value grid.
uint32_t FormColor32(const QWidget& form);
uint32_t FormTextColor32(const QWidget& form);

}  // namespace mainwindow
