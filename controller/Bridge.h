#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleHost.h"
#include "controller/BridgeView.h"
#include "controller/ChannelBank.h"
#include "controller/LogFolder.h"
#include "platform/Dialogs.h"
#include "platform/DiscoverySocket.h"
#include "platform/HostAddresses.h"
#include "platform/WindowMessages.h"

class ThreadedConsoleServer;
class UnitTable;
namespace platform {
class EnableTimer;
}  // namespace platform

// One Tio slot: a unit and the kChannelsPerSlot bank channels from kChannelsPerSlot*s on.
struct SlotEntry {
  std::string address;
  // Read by the console thread for every send, so it is atomic.
  std::atomic<std::int32_t> unitId{-1};
  bool master48 = false;
  std::int32_t status = 0;  // see controller/SlotStatus.h
  // "!-- PROBLEM" was logged and the unit has not been ready since.
  bool problemLogged = false;
};

// What the bridge is given from outside; a test replaces each piece.
struct BridgeEnvironment {
  platform::Dialogs* dialogs = nullptr;      // the view's dialogs, unless a test answers them
  platform::AddressSource hostAddresses;     // empty: the host's interfaces
  platform::DiscoverySocketFactory scanner;  // empty: the real discovery socket
  // From start-up or "Start TIO" to the slots' start, and how long a scan listens for answers.
  int slotStartDelayMs = 300;
  int scanListenMs = 5000;
  // Called when the save at exit fails, so that the run's exit status can tell.
  std::function<void()> exitSaveFailed;
};

// The bridge: owns all state of the run and runs all controller logic on its thread, the thread
// of the Qt event loop. Creating it runs start-up; destroying it runs shutdown. Its view must
// outlive it.
class Bridge : public QObject, private ConsoleHost {
 public:
  Bridge(BridgeEnvironment environment, BridgeView& view);
  ~Bridge() override;

  // What views, tests and the program entry look at.
  int SlotStatus(int slot) const { return slotTable[slot].status; }
  int SlotUnitId(int slot) const { return slotTable[slot].unitId; }
  const std::string& SlotAddress(int slot) const { return slotTable[slot].address; }
  // Whether the slot's address can name a unit at all.
  bool HasUnitAddress(int slot) const;
  // The slot's unit is not connected, and its link tries to connect by itself.
  bool SlotRetrying(int slot) const;
  // Whether a lost unit's link tries again by itself, or waits for "Start TIO".
  bool AutoReconnect() const { return autoReconnect != 0; }
  int ConsolePort() const { return port; }
  const std::string& LocalAddress() const { return localAddress; }
  std::uint8_t Gain(int n) const { return gains[n].load(std::memory_order_relaxed); }
  bool Phantom(int n) const { return phantom[n].load(std::memory_order_relaxed); }
  bool Pad(int n) const { return pad[n].load(std::memory_order_relaxed); }
  void CopyBankTo(controller::BankSnapshot& copy) const;
  platform::HWND Handle() const;
  UnitTable* Units() const { return unitTable.get(); }

  // The user's commands, as the view's controls and menu call them.
  void ChangeConsolePort();
  void SetSlotAddress(int slot);
  void RestartSlots();
  void ScanForUnits();
  void ChooseAddress(int index);  // the user picks an item of the address box
  void SetShowValues(bool on);    // the check mark of "Update Value Display"
  std::string SlotMenuCaption(int slot) const;
  bool SaveStart() const { return saveStart; }

  // Runs an event handler; an error it raises becomes a log line, never reaches the event loop.
  void Guarded(const std::function<void()>& handler);

 private:
  friend struct ControllerTestAccess;

  // Start-up, shutdown and dispatch.
  void StartUp();
  void ShutDown();
  // Messages of the window's own, besides kUnitMessage: work the console thread hands over.
  static constexpr platform::UINT kConsoleLogMessage = platform::WM_APP + 0x35;
  static constexpr platform::UINT kRepaintValuesMessage = platform::WM_APP + 0x36;
  void WindowMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l);
  void HandleUnitMessage(platform::WPARAM code, platform::LPARAM lParam);
  void SlotStartDue();
  void EndScanWindow();
  void StartAllSlots();
  void StartSlot(int slot);
  static bool IsValidSlot(int slot) { return slot >= 0 && slot < controller::kSlotCount; }
  void MapSlotsToUnits();
  void LogMapping();
  // The reason ends the line after ": ", when there is one.
  void ReportSlotProblem(int slot, const std::string& reason);
  // The slot whose unit the entry is (its slot and that slot's address); -1 for none.
  int SlotOfUnit(int id) const;
  // Leaves the status alone when the entry is no slot's unit.
  void SetStatusOfUnitsSlot(int id, std::int32_t status);
  // The first slot with this address; -1 for none.
  int SlotOfAddress(const std::string& address) const;
  // "TIO n addr" for the log.
  std::string UnitName(int id) const;
  void UnitReady(int id);
  void UnitProblem(int id);
  // True when the entry was a slot's former unit, now stopped.
  bool StopIfFormerUnit(int id);
  void UnitFound(int id);
  // What a scan found and turned away, as the log tells it.
  void LogFoundUnits();
  void LogIgnoredReplies();
  void LogRepliesBeyondLimit();
  void UnitNotReady(platform::LPARAM lParam);
  void ServeSlotsTheScanClosed();
  int ShutdownConnections();
  void SetSlotStatus(int slot, std::int32_t status);

  // Log.
  void Log(const std::string& line);
  // A line an outside peer can make come again and again: its repeats are folded into a count.
  void LogRepeatable(const std::string& line);
  void LogFromConsole(const std::string& line) override;
  void LogRepeatableFromConsole(const std::string& line) override;
  // A line about a peer of the console port: folded by peer and across peers.
  void LogPeer(const PeerLine& line);
  void LogPeerFromConsole(const PeerLine& line) override;
  void WriteConsoleLog();
  void EndLogFolds();
  void FlushLogFolds();
  // The time of day as the log's report headers show it.
  static std::string LongLocalTime();

  // Channel bank.
  bool IsValidChannel(int n) override { return n >= 0 && n < controller::kBankChannels; }
  void MapChannel(int n, int& id, int& channel) const;
  void SetBankFrom(const controller::BankSnapshot& copy);
  void SendGain(int n) override;
  void SendPhantom(int n) override;
  void SendHighPassOff(int n);
  void SendSlotChannels(int slot);
  void StoreGain(int n, std::uint8_t value) override;
  void StorePhantom(int n, bool on) override;
  void StorePad(int n, bool on) override;

  // Settings.
  // Returns the stored console port.
  int LoadSettings();
  // False, logged, when the settings could not be saved.
  bool SaveSettings();

  // Addresses and console port.
  platform::AddressList LocalAddresses() const;
  void FillAddressBox();
  void UseLocalAddress();
  void LogConsoleReach();
  void SetServerPort(int p);
  std::string AskSlotAddress(int slot);

  // Displays.
  void UpdateValueDisplay() override;

  // Discovery command.
  void StartScan();

  void ShowError(const std::string& text);

  BridgeEnvironment environment;
  BridgeView& view;
  std::unique_ptr<platform::MessageWindow> messageWindow;

  std::int32_t port = 0;
  // Whether the console server listens on port: false after a port that could not be opened.
  bool consoleListening = false;
  std::unique_ptr<UnitTable> unitTable;
  std::unique_ptr<ThreadedConsoleServer> consoleServer;
  platform::AddressList addressList;
  // The item of addressList the address box shows.
  int addressIndex = -1;
  std::string localAddress;
  bool saveStart = false;
  std::string consoleAllow;
  std::int32_t autoReconnect = 1;
  // The stored settings file could not be read whole: the next save keeps it aside first.
  bool settingsToKeepAside = false;
  std::array<SlotEntry, controller::kSlotCount> slotTable;

  // The channel bank: whole bytes, written by the console thread, read by the window thread.
  std::array<std::atomic<std::uint8_t>, controller::kBankChannels> gains{};
  std::array<std::atomic<bool>, controller::kBankChannels> phantom{};
  std::array<std::atomic<bool>, controller::kBankChannels> pad{};

  // Guards consoleLog: lines from the console thread waiting for the window thread.
  std::mutex consoleLogLock;
  struct ConsoleLine {
    std::string text;
    bool repeatable;
    std::optional<PeerLine> peer;  // folded by peer instead
  };
  void QueueConsoleLine(ConsoleLine line);
  std::vector<ConsoleLine> consoleLog;
  LogFolder logFolder;
  QTimer* logFoldTimer = nullptr;  // runs while a fold's window is open

  // Mirrors the check mark of "Update Value Display" for the console thread.
  std::atomic<bool> showValues{false};
  std::atomic<bool> repaintPending{false};

  // Timers.
  platform::EnableTimer* slotStartTimer = nullptr;
  platform::EnableTimer* scanEndTimer = nullptr;
};
