#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/TNetworkGainManager.h"
#include "tests/support/ConfigHome.h"
#include "tests/support/FakeScanner.h"
#include "tests/support/program/FakeDialogs.h"
#include "window/MainWindow.h"

// Reaches the private steps of the bridge and the main window that a test drives directly.
struct ControllerTestAccess {
  static void ShowMapping(TNetworkGainManager& w) { w.ShowMapping(); }
  static void StartTio(TNetworkGainManager& w, int slot) { w.StartTio(slot); }
  static void SetSlotAddress(TNetworkGainManager& w, int slot, const std::string& address) {
    w.aTio[slot].ipAddress = address;
  }
  static void SetSlotStatus(TNetworkGainManager& w, int slot, int status) {
    w.SetSlotStatus(slot, status);
  }
  static void SetBank(TNetworkGainManager& w, int n, int werte, bool phantom, bool pad) {
    w.werte[n] = static_cast<std::uint8_t>(werte);
    w.phantom[n] = phantom;
    w.pad[n] = pad;
  }
  static void SendGain(TNetworkGainManager& w, int n) { w.SendGain(n); }
  static void ReportTioProblem(TNetworkGainManager& w, int slot) { w.ReportTioProblem(slot); }
  static void UpdateValueDisplay(TNetworkGainManager& w) { w.UpdateValueDisplay(); }
  static platform::TPaintBox32* Grid(TMainWindow& w) { return w.form.pData; }
  static platform::TPaintBox32* StatusStrip(TMainWindow& w) { return w.form.pbTioState; }
  static QAction* SaveStartItem(TMainWindow& w) { return w.menu.mbSaveStart; }
  static bool TimerStartsSlots(TNetworkGainManager& w);
  static bool ScanEndPending(TNetworkGainManager& w);
  static int ScanEndRemainingMs(TNetworkGainManager& w);
  // What the scan window's timer does when it runs out, now.
  static void EndScanWindow(TNetworkGainManager& w) {
    w.Guarded([&w] { w.tioScanEndTimer(); });
  }
};

namespace testsupport {

// A main window in a settings folder of its own, with the dialogs answered by the test.
class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture();
  ~ProgramFixture() override;

  // Creates the main window and its bridge (which runs start-up).
  TMainWindow& Start(std::vector<std::string> hostAddresses = {"127.0.0.1"});
  // Destroys it (which runs shutdown).
  void Stop();

  QStringList Log() const;
  bool LogHas(const QString& line) const;
  bool WaitForLog(const QString& line, int timeoutMs = 5000) const;
  int CountLog(const QString& line) const;
  // Counts after 300 ms more of the event loop, time for a line logged twice to show its repeat.
  int CountLogAfterPause(const QString& line) const;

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

  // Unless a test stores one itself, Start gives the console a free port (the first-start port 14
  // needs privileges).
  bool keepSettingsAbsent = false;
  // The bridge's two delays for the next Start, so that a test of their order need not wait
  // them out: 0 starts the slots at the first turn of the event loop, a long scan window ends
  // only through EndScanWindow.
  int slotStartDelayMs = TEnvironment{}.slotStartDelayMs;
  int scanListenMs = TEnvironment{}.scanListenMs;

  ScopedConfigHome configHome;
  FakeDialogs dialogs;
  // The program's discovery socket: a fake that sends nothing, unless a test that runs inside a
  // namespace of its own puts the real one here.
  std::shared_ptr<FakeScannerState> fakeScanner = std::make_shared<FakeScannerState>();
  platform::DiscoverySocketFactory scanner = FakeScannerFactory(fakeScanner);
  std::unique_ptr<TMainWindow> window;
  // The running window's bridge; null while none runs.
  TNetworkGainManager* bridge = nullptr;
};

}  // namespace testsupport
