#include "tests/support/program/ProgramFixture.h"

#include "platform/EnableTimer.h"
#include "tests/support/Wait.h"

bool ControllerTestAccess::TimerStartsSlots(TNetworkGainManager& w) {
  return w.tStartTios->Enabled();
}

bool ControllerTestAccess::ScanEndPending(TNetworkGainManager& w) {
  return w.tioScanEnd->Enabled();
}

int ControllerTestAccess::ScanEndRemainingMs(TNetworkGainManager& w) {
  return w.tioScanEnd->RemainingMs();
}

namespace testsupport {

ProgramFixture::ProgramFixture() = default;

ProgramFixture::~ProgramFixture() {
  Stop();
}

TMainWindow& ProgramFixture::Start(std::vector<std::string> hostAddresses) {
  if (!keepSettingsAbsent && !StoredInteger("PORT")) StoreInteger("PORT", FreeTcpPort());
  TEnvironment environment;
  environment.dialogs = &dialogs;
  environment.hostAddresses = [hostAddresses] { return hostAddresses; };
  environment.scanner = scanner;
  environment.slotStartDelayMs = slotStartDelayMs;
  environment.scanListenMs = scanListenMs;
  window = std::make_unique<TMainWindow>(environment);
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

bool ProgramFixture::LogHas(const QString& line) const {
  return Log().contains(line);
}

bool ProgramFixture::WaitForLog(const QString& line, int timeoutMs) const {
  return WaitUntil([&] { return LogHas(line); }, timeoutMs);
}

int ProgramFixture::CountLog(const QString& line) const {
  return Log().count(line);
}

int ProgramFixture::CountLogAfterPause(const QString& line) const {
  Pump(300);
  return CountLog(line);
}

QString ProgramFixture::SettingsPath() const {
  return configHome.SettingsFile();
}

}  // namespace testsupport
