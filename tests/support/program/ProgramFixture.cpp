#include "tests/support/program/ProgramFixture.h"

platform::TPaintBox32* ControllerTestAccess::Grid(TMainWindow& w) {
  return w.form.pData;
}

platform::TPaintBox32* ControllerTestAccess::StatusStrip(TMainWindow& w) {
  return w.form.pbTioState;
}

QAction* ControllerTestAccess::SaveStartItem(TMainWindow& w) {
  return w.menu.mbSaveStart;
}

namespace testsupport {

ProgramFixture::~ProgramFixture() {
  ProgramFixture::Stop();
}

TMainWindow& ProgramFixture::Start(std::vector<std::string> hostAddresses) {
  window = std::make_unique<TMainWindow>(Environment(std::move(hostAddresses)));
  bridge = &window->Bridge();
  return *window;
}

void ProgramFixture::Stop() {
  bridge = nullptr;
  window.reset();
}

QStringList ProgramFixture::Log() const {
  return window ? window->LogLines() : QStringList();
}

}  // namespace testsupport
