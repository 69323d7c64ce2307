/*
 * Starts the program with its stored channels kept and works its popup menu.
 */
#include "tests/support/program/UnitsFixture.h"

#include <QAction>
#include <QMenu>

namespace testsupport {

UnitsFixture::~UnitsFixture() {
  // The console closes while the program is still running.
  console.Close();
  Stop();
}

MainWindow& UnitsFixture::StartProgram() {
  KeepTheStoredChannels();
  return Start();
}

void UnitsFixture::ChooseStartTio() {
  for (QAction* action : window->PopupMenu()->actions()) {
    if (action->text() == "Start TIO") return action->trigger();
  }
  FAIL() << "no \"Start TIO\" item";
}

}  // namespace testsupport
