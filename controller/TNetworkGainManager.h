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

class TSacServer;
class TYI_Manager;
namespace platform {
class EnableTimer;
}  // namespace platform

// One Tio slot: a unit and the kChannelsPerSlot bank channels from kChannelsPerSlot*s on.
struct TTioDaten {
  std::string ipAddress;
  // Read by the console thread for every send, so it is atomic.
  std::atomic<std::int32_t> managerId{-1};
  bool master48 = false;
  std::int32_t status = 0;  // see controller/SlotStatus.h
  // "!-- PROBLEM" was logged and the unit has not been ready since.
  bool problemLogged = false;
};

// What the bridge is given from outside; a test replaces each piece.
struct TEnvironment {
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
class TNetworkGainManager : public QObject, private TConsoleHost {
 public:
  TNetworkGainManager(TEnvironment environment, TBridgeView& view);
  ~TNetworkGainManager() override;

  // What views, tests and the program entry look at.
  int SlotStatus(int slot) const { return aTio[slot].status; }
  int SlotManagerId(int slot) const { return aTio[slot].managerId; }
  const std::string& SlotAddress(int slot) const { return aTio[slot].ipAddress; }
  // Whether the slot's address can name a unit at all.
  bool HasUnitAddress(int slot) const;
  // The slot's unit is not connected, and its link tries to connect by itself.
  bool SlotRetrying(int slot) const;
  // Whether a lost unit's link tries again by itself, or waits for "Start TIO".
  bool AutoReconnect() const { return autoReconnect != 0; }
  int ConsolePort() const { return port; }
  const std::string& LocalIp() const { return myIp; }
  std::uint8_t Werte(int n) const { return werte[n].load(std::memory_order_relaxed); }
  bool Phantom(int n) const { return phantom[n].load(std::memory_order_relaxed); }
  bool Pad(int n) const { return pad[n].load(std::memory_order_relaxed); }
  void CopyBankTo(controller::BankSnapshot& copy) const;
  platform::HWND Handle() const;
  TYI_Manager* DeviceTable() const { return hTioManager.get(); }

  // The user's commands, as the view's controls and menu call them.
  void Button2Click();
  void SetTioIp1Click(int tag);
  void StartTIO1Click();
  void RescanTio1Click();
  void ChooseAddress(int index);  // the user picks an item of the address box
  void SetShowValues(bool on);    // the check mark of "Update Value Display"
  std::string TioMenuCaption(int slot) const;
  bool SaveStart() const { return saveStart; }

  // Runs an event handler; an error it raises becomes a log line, never reaches the event loop.
  void Guarded(const std::function<void()>& handler);

 private:
  friend struct ControllerTestAccess;

  // Start-up, shutdown and dispatch.
  void FormCreate();
  void FormDestroy();
  // Messages of the window's own, besides WM_YI_MESSAGE: work the console thread hands over.
  static constexpr platform::UINT kConsoleLogMessage = platform::WM_APP + 0x35;
  static constexpr platform::UINT kRepaintValuesMessage = platform::WM_APP + 0x36;
  void WindowMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l);
  void YIMessage(platform::WPARAM code, platform::LPARAM lParam);
  void tStartTiosTimer();
  void tioScanEndTimer();
  void StartAllTios();
  void StartTio(int slot);
  static bool IsValidTio(int slot) { return slot >= 0 && slot < controller::kSlotCount; }
  void UpdateMapping();
  void ShowMapping();
  // The reason ends the line after ": ", when there is one.
  void ReportTioProblem(int slot, const std::string& reason);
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
  void LogPeer(const TPeerLine& line);
  void LogPeerFromConsole(const TPeerLine& line) override;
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
  void SendHpOff(int n);
  void SendTioChannels(int slot);
  void StoreGain(int n, std::uint8_t value) override;
  void StorePhantom(int n, bool on) override;
  void StorePad(int n, bool on) override;

  // Settings.
  // Returns the stored console port.
  int LoadSettings();
  // False, logged, when the settings could not be saved.
  bool SaveSettings();

  // Addresses and console port.
  platform::AddressList GetLocalIpList() const;
  void FillAddressBox();
  void cbPortChange();
  void LogConsoleReach();
  void SetServerPort(int p);
  std::string AskTioIp(int slot);

  // Displays.
  void UpdateValueDisplay() override;

  // Discovery command.
  void StartScan();

  void ShowError(const std::string& text);

  TEnvironment environment;
  TBridgeView& view;
  std::unique_ptr<platform::MessageWindow> messageWindow;

  std::int32_t port = 0;
  // Whether the console server listens on port: false after a port that could not be opened.
  bool consoleListening = false;
  std::unique_ptr<TYI_Manager> hTioManager;
  std::unique_ptr<TSacServer> SACConnection;
  platform::AddressList ipList;
  // The item of ipList the address box shows.
  int addressIndex = -1;
  std::string myIp;
  bool saveStart = false;
  std::string consoleAllow;
  std::int32_t autoReconnect = 1;
  // The stored settings file could not be read whole: the next save keeps it aside first.
  bool settingsToKeepAside = false;
  std::array<TTioDaten, controller::kSlotCount> aTio;

  // The channel bank: whole bytes, written by the console thread, read by the window thread.
  std::array<std::atomic<std::uint8_t>, controller::kBankChannels> werte{};
  std::array<std::atomic<bool>, controller::kBankChannels> phantom{};
  std::array<std::atomic<bool>, controller::kBankChannels> pad{};

  // Guards consoleLog: lines from the console thread waiting for the window thread.
  std::mutex consoleLogLock;
  struct ConsoleLine {
    std::string text;
    bool repeatable;
    std::optional<TPeerLine> peer;  // folded by peer instead
  };
  void QueueConsoleLine(ConsoleLine line);
  std::vector<ConsoleLine> consoleLog;
  TLogFolder logFolder;
  QTimer* logFoldEnd = nullptr;  // runs while a fold's window is open

  // Mirrors the check mark of "Update Value Display" for the console thread.
  std::atomic<bool> showValues{false};
  std::atomic<bool> repaintPending{false};

  // Timers.
  platform::EnableTimer* tStartTios = nullptr;
  platform::EnableTimer* tioScanEnd = nullptr;
};
