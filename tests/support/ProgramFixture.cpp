/*
 * Runs the program's main window inside a test, with substitutes for its dialogs, host addresses
 * and scanner. Start builds the window from the fixture's own parts, the log helpers query it, and
 * Stop destroys it.
 */
#include "tests/support/ProgramFixture.h"

#include "platform/EnableTimer.h"
#include "tests/support/Wait.h"

bool ControllerTestAccess::TimerStartsSlots(TNetworkGainManager& w) {
  return w.tStartTios->Enabled();
}

bool ControllerTestAccess::ScanEndPending(TNetworkGainManager& w) {
  return w.tioScanEnd->Enabled();
}

namespace testsupport {

ProgramFixture::ProgramFixture() {
  previousConfigHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
}

ProgramFixture::~ProgramFixture() {
  // The window goes first, while XDG_CONFIG_HOME still names the temporary folder.
  Stop();
  qputenv("XDG_CONFIG_HOME", previousConfigHome);
}

TNetworkGainManager& ProgramFixture::Start(std::vector<std::string> hostAddresses) {
  TEnvironment environment;
  // The window gets a pointer to the fixture's member, so it must not outlive the fixture.
  environment.dialogs = &dialogs;
  environment.hostAddresses = [hostAddresses] { return hostAddresses; };
  environment.scanner = scanner;
  window = std::make_unique<TNetworkGainManager>(environment);
  return *window;
}

void ProgramFixture::Stop() {
  window.reset();
}

QStringList ProgramFixture::Log() const {
  // Without a window the log is empty, so LogHas is false and CountLog is 0.
  return window ? window->LogLines() : QStringList();
}

bool ProgramFixture::LogHas(const QString& line) const {
  return Log().contains(line);
}

bool ProgramFixture::WaitForLog(const QString& line, int timeoutMs) const {
  return WaitUntil([&] { return LogHas(line); }, timeoutMs);
}

int ProgramFixture::CountLog(const QString& line) const {
  return Log().count(line);
}

QString ProgramFixture::SettingsPath() const {
  return configHome.path() + "/MERLOX SOFT/VELDANE.conf";
}

}  // namespace testsupport
