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

class QAction;
class MainWindow;
namespace platform {
class PaintBox;
}  // namespace platform

// Reaches the private steps of the bridge and the main window that a test drives directly. The
// window's steps are defined with the program fixture, so that a bridge test links no window.
struct ControllerTestAccess {
  static void LogMapping(Bridge& w) { w.LogMapping(); }
  static void StartSlot(Bridge& w, int slot) { w.StartSlot(slot); }
  static void AssignSlotAddress(Bridge& w, int slot, const std::string& address) {
    w.slotTable[slot].address = address;
  }
  static void SetSlotStatus(Bridge& w, int slot, int status) { w.SetSlotStatus(slot, status); }
  static void SetBank(Bridge& w, int n, int gains, bool phantom, bool pad) {
    w.gains[n] = static_cast<std::uint8_t>(gains);
    w.phantom[n] = phantom;
    w.pad[n] = pad;
  }
  static void SendGain(Bridge& w, int n) { w.SendGain(n); }
  static void ReportSlotProblem(Bridge& w, int slot) {
    w.ReportSlotProblem(slot, "connection refused");
  }
  static void UpdateValueDisplay(Bridge& w) { w.UpdateValueDisplay(); }
  static platform::PaintBox* Grid(MainWindow& w);
  static platform::PaintBox* StatusStrip(MainWindow& w);
  static QAction* SaveStartItem(MainWindow& w);
  static bool TimerStartsSlots(Bridge& w);
  static bool ScanEndPending(Bridge& w);
  static int ScanEndRemainingMs(Bridge& w);
  // What the scan window's timer does when it runs out, now.
  static void EndScanWindow(Bridge& w) {
    w.Guarded([&w] { w.EndScanWindow(); });
  }
};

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
