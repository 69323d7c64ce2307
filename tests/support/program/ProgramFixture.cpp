#include "tests/support/program/ProgramFixture.h"

#include <QAction>

#include "platform/widgets/PaintBox.h"

namespace testsupport {

ProgramFixture::~ProgramFixture() {
  ProgramFixture::Stop();
}

MainWindow& ProgramFixture::Start(std::vector<std::string> hostAddresses) {
  window = std::make_unique<MainWindow>(Environment(std::move(hostAddresses)));
  bridge = &window->Core();
  return *window;
}

void ProgramFixture::Stop() {
  bridge = nullptr;
  window.reset();
}

QStringList ProgramFixture::Log() const {
  return window ? window->LogLines() : QStringList();
}

platform::PaintBox* ProgramFixture::Grid() const {
  return window->findChild<platform::PaintBox*>("valueGrid");
}

platform::PaintBox* ProgramFixture::StatusStrip() const {
  return window->findChild<platform::PaintBox*>("statusStrip");
}

QAction* ProgramFixture::SaveStartItem() const {
  return window->findChild<QAction*>("saveStart");
}

}  // namespace testsupport
