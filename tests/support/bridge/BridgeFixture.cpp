/*
 * Builds the bridge a test runs against from the fixture's own fields, and answers questions about
 * its log. Start gathers them into an environment and hands it over with a fresh view. The log
 * queries read that view, which outlives the bridge, so that lines logged at shutdown can still be
 * checked after Stop.
 */
#include "tests/support/bridge/BridgeFixture.h"

#include <algorithm>

#include "tests/support/Wait.h"

namespace testsupport {

BridgeFixture::BridgeFixture() = default;

BridgeFixture::~BridgeFixture() {
  // Named with its class: a derived override can no longer run here. After an earlier Stop it
  // finds nothing to destroy.
  BridgeFixture::Stop();
}

BridgeEnvironment BridgeFixture::Environment(std::vector<std::string> hostAddresses) {
  if (!keepSettingsAbsent && !StoredInteger("PORT")) StoreInteger("PORT", FreeTcpPort());
  BridgeEnvironment environment;
  environment.dialogs = &dialogs;
  environment.hostAddresses = hostAddressSource;
  if (!environment.hostAddresses)
    environment.hostAddresses = [hostAddresses] { return hostAddresses; };
  environment.scanner = scanner;
  environment.slotStartDelayMs = slotStartDelayMs;
  environment.scanListenMs = scanListenMs;
  environment.addressWatchMs = addressWatchMs;
  environment.portRetryMs = portRetryMs;
  // Counts into the fixture, so that a save that fails during Stop can be read afterwards.
  environment.exitSaveFailed = [this](const std::string&) { ++exitSaveFailures; };
  return environment;
}

Bridge& BridgeFixture::Start(std::vector<std::string> hostAddresses) {
  // A new view, as each start of the program has a new window.
  view = RecordingView();
  // Stop comes before a second Start: the new bridge is constructed before the assignment destroys
  // the old one.
  ownBridge = std::make_unique<Bridge>(Environment(std::move(hostAddresses)), view);
  bridge = ownBridge.get();
  return *bridge;
}

void BridgeFixture::Stop() {
  bridge = nullptr;
  ownBridge.reset();
}

QStringList BridgeFixture::Log() const {
  return view.log;
}

bool BridgeFixture::LogHas(const LogLine& line) const {
  return CountLog(line) > 0;
}

bool BridgeFixture::WaitForLog(const LogLine& line, int timeoutMs) const {
  return WaitUntil([&] { return LogHas(line); }, timeoutMs);
}

int BridgeFixture::CountLog(const LogLine& line) const {
  const QStringList lines = Log();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return line.Matches(l); }));
}

int BridgeFixture::CountLogAfterPause(const LogLine& line) const {
  Pump(300);
  return CountLog(line);
}

QString BridgeFixture::SettingsPath() const {
  return configHome.SettingsFile();
}

}  // namespace testsupport
