/*
 * Owns the main window for a test; the bridge pointer is taken from that window.
 */
#include "tests/support/program/ProgramFixture.h"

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
  // Cleared first, so the pointer never outlives the window it came from.
  bridge = nullptr;
  window.reset();
}

QStringList ProgramFixture::Log() const {
  return window ? window->LogLines() : QStringList();
}

}  // namespace testsupport
