#pragma once

#include <QIcon>

namespace mainwindow {

// The name the desktop entry and the icon are installed under.
constexpr char kProgramId[] = "org.vorenta.Vorenta";

// The program's icon from the desktop's icon theme, or else the one built into the program from
// the same files that are installed.
QIcon ProgramIcon();

}  // namespace mainwindow
