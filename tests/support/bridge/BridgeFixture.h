#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/Bridge.h"
#include "tests/support/ConfigHome.h"
#include "tests/support/FakeScanner.h"
#include "tests/support/bridge/FakeDialogs.h"
#include "tests/support/bridge/RecordingView.h"

namespace testsupport {

// A log line as a test looks for it: the whole line, or a line that starts with a text, for one
// that ends in a reason.
class LogLine {
 public:
  // Implicit, so that a test names a whole line by its text.
  LogLine(const QString& whole) : text(whole) {}
  LogLine(const char* whole) : text(whole) {}
  static LogLine Starting(const QString& start) {
    LogLine line(start);
    line.startOnly = true;
    return line;
  }
  bool Matches(const QString& line) const {
    return startOnly ? line.startsWith(text) : line == text;
  }

 private:
  QString text;
  bool startOnly = false;
};

// The bridge in a settings folder of its own, showing a recording view, with the dialogs answered
// by the test.
class BridgeFixture : public ::testing::Test {
 protected:
  BridgeFixture();
  ~BridgeFixture() override;

  // Creates the bridge (which runs start-up).
  Bridge& Start(std::vector<std::string> hostAddresses = {"127.0.0.1"});
  // Destroys it (which runs shutdown).
  virtual void Stop();

  virtual QStringList Log() const;
  bool LogHas(const LogLine& line) const;
  bool WaitForLog(const LogLine& line, int timeoutMs = 5000) const;
  int CountLog(const LogLine& line) const;
  // Counts after 300 ms more of the event loop, time for a line logged twice to show its repeat.
  int CountLogAfterPause(const LogLine& line) const;

  QString SettingsPath() const;
  // Values in the settings key, written before Start or read after Stop.
  void StoreInteger(const std::string& name, int value) { configHome.StoreInteger(name, value); }
  void StoreString(const std::string& name, const std::string& value) {
    configHome.StoreString(name, value);
  }
  std::optional<int> StoredInteger(const std::string& name) const {
    return configHome.StoredInteger(name);
  }
  std::optional<std::string> StoredString(const std::string& name) const {
    return configHome.StoredString(name);
  }

  // What a bridge of the next Start is given: the test's dialogs, scanner, host addresses and
  // delays. Unless a test stores one itself, the console gets a free port (the first-start port
  // 14 needs privileges).
  BridgeEnvironment Environment(std::vector<std::string> hostAddresses);

  bool keepSettingsAbsent = false;
  // The bridge's two delays for the next Start, so that a test of their order need not wait
  // them out: 0 starts the slots at the first turn of the event loop, a long scan window ends
  // only through EndScanWindow.
  int slotStartDelayMs = BridgeEnvironment{}.slotStartDelayMs;
  int scanListenMs = BridgeEnvironment{}.scanListenMs;
  int addressWatchMs = BridgeEnvironment{}.addressWatchMs;
  int portRetryMs = BridgeEnvironment{}.portRetryMs;
  // When set, the host's addresses as it gives them at each look, in place of Start's list.
  platform::AddressSource hostAddressSource;
  // How often a bridge's save at exit failed.
  int exitSaveFailures = 0;

  ScopedConfigHome configHome;
  FakeDialogs dialogs;
  // The program's discovery socket: a fake that sends nothing, unless a test that runs inside a
  // namespace of its own puts the real one here.
  std::shared_ptr<FakeScannerState> fakeScanner = std::make_shared<FakeScannerState>();
  platform::DiscoverySocketFactory scanner = FakeScannerFactory(fakeScanner);
  RecordingView view;
  // The running bridge; null while none runs.
  Bridge* bridge = nullptr;

 private:
  friend class LoopbackUnits;

  std::unique_ptr<Bridge> ownBridge;
};

}  // namespace testsupport
