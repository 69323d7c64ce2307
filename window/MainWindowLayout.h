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
// and icon. The controls keep their places when the form is resized; only the status bar
// follows the bottom edge.
MainWindowControls BuildMainWindowLayout(QWidget& form);

// The form's background and text colours as opaque ARGB, for the value grid.
uint32_t FormColor32(const QWidget& form);
uint32_t FormTextColor32(const QWidget& form);

}  // namespace mainwindow
