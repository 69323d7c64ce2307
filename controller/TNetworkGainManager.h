#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/ConsoleHost.h"
#include "controller/ChannelBank.h"
#include "platform/Dialogs.h"
#include "platform/DiscoverySocket.h"
#include "platform/HostAddresses.h"
#include "platform/WindowMessages.h"

class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QAction;
class TSacServer;
class TYI_Manager;
namespace platform {
class EnableTimer;
class TPaintBox32;
}  // namespace platform

// One Tio slot: a unit and the 16 bank channels 16*s to 16*s+15.
struct TTioDaten {
  std::string ipAddress;
  // Read by the console thread for every send, so it is atomic.
  std::atomic<std::int32_t> managerId{-1};
  bool master48 = false;
  std::int32_t status = 0;
};

// What the main window is given from outside; a test replaces each piece.
struct TEnvironment {
  platform::Dialogs* dialogs = nullptr;      // empty: the Qt dialogs
  platform::AddressSource hostAddresses;     // empty: the host's interfaces
  platform::DiscoverySocketFactory scanner;  // empty: the real discovery socket
};

// The main window: owns all state of the run and runs all controller logic on its thread.
class TNetworkGainManager : public QWidget, private TConsoleHost {
  Q_OBJECT
 public:
  explicit TNetworkGainManager(TEnvironment environment = {}, QWidget* parent = nullptr);
  ~TNetworkGainManager() override;

  // What tests and the program entry look at.
  QStringList LogLines() const;
  int SlotStatus(int slot) const { return aTio[slot].status; }
  int SlotManagerId(int slot) const { return aTio[slot].managerId; }
  const std::string& SlotAddress(int slot) const { return aTio[slot].ipAddress; }
  int ConsolePort() const { return port; }
  const std::string& LocalIp() const { return myIp; }
  std::uint8_t Werte(int n) const { return werte[n].load(std::memory_order_relaxed); }
  bool Phantom(int n) const { return phantom[n].load(std::memory_order_relaxed); }
  bool Pad(int n) const { return pad[n].load(std::memory_order_relaxed); }
  platform::HWND Handle() const;
  TYI_Manager* DeviceTable() const { return hTioManager.get(); }

  // The user's commands, as the window's controls and menu call them.
  void Button2Click();
  void SetTioIp1Click(int tag);
  void StartTIO1Click();
  void RescanTio1Click();
  void ChooseAddress(int index);  // the user picks an item of the address box
  void mbShowValuesClick();
  void pmMainPopup();
  QMenu* PopupMenu() const { return pmMain; }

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
  static bool IsValidTio(int slot) { return slot >= 0 && slot <= 3; }
  void UpdateMapping();
  void ShowMapping();
  void ReportTioProblem(int slot);
  int ShutdownConnections();
  void SetSlotStatus(int slot, std::int32_t status);
  void RepaintTioState();

  // Log.
  void Log(const std::string& line);
  void LogFromConsole(const std::string& line) override;
  void WriteConsoleLog();
  // The time of day as the log's report headers show it.
  static std::string LongLocalTime();

  // Channel bank.
  bool IsValidChannel(int n) override { return n >= 0 && n <= 63; }
  void MapChannel(int n, int& id, int& channel) const;
  void CopyBankTo(controller::BankSnapshot& copy) const;
  void SetBankFrom(const controller::BankSnapshot& copy);
  void SendGain(int n) override;
  void SendPhantom(int n) override;
  void SendHpOff(int n);
  void SendTioChannels(int slot);
  void StoreGain(int n, std::uint8_t value) override;
  void StorePhantom(int n, bool on) override;
  void StorePad(int n, bool on) override;

  // Settings.
  void LoadSettings(int& loadedPort);
  void SaveSettings();

  // Addresses and console port.
  platform::AddressList GetLocalIpList() const;
  void FillAddressBox();
  void cbPortChange();
  void SetServerPort(int p);
  std::string AskTioIp(int slot);

  // Displays.
  void BuildForm();
  void pbTioStatePaintBuffer();
  void pDataPaintBuffer();
  void UpdateValueDisplay() override;
  void RepaintValues();

  // Popup menu and discovery command.
  QString TioMenuCaption(int slot) const;
  void StartScan();

  void ShowError(const std::string& text);
  // Runs an event handler; an error it raises becomes a log line, never reaches the event loop.
  void Guarded(const std::function<void()>& handler);

  TEnvironment environment;
  std::unique_ptr<platform::Dialogs> ownDialogs;
  std::unique_ptr<platform::MessageWindow> messageWindow;

  std::int32_t port = 0;
  std::unique_ptr<TYI_Manager> hTioManager;
  std::unique_ptr<TSacServer> SACConnection;
  platform::AddressList ipList;
  std::string myIp;
  bool saveStart = false;
  std::string consoleAllow;
  std::array<TTioDaten, 4> aTio;

  // The channel bank: whole bytes, written by the console thread, read by the window thread.
  std::array<std::atomic<std::uint8_t>, 64> werte{};
  std::array<std::atomic<bool>, 64> phantom{};
  std::array<std::atomic<bool>, 64> pad{};

  // Guards consoleLog: lines from the console thread waiting for the window thread.
  std::mutex consoleLogLock;
  std::vector<std::string> consoleLog;

  // Mirrors the check mark of "Update Value Display" for the console thread.
  std::atomic<bool> showValues{false};
  std::atomic<bool> repaintPending{false};

  // Form.
  QStatusBar* StatusBar1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;
  QComboBox* cbPort = nullptr;
  platform::TPaintBox32* pbTioState = nullptr;
  platform::TPaintBox32* pData = nullptr;
  QMenu* pmMain = nullptr;
  QAction* mbShowValues = nullptr;
  std::array<QAction*, 4> SetTioIp{};
  QAction* RescanTio1 = nullptr;
  QAction* StartTIO1 = nullptr;
  QAction* mbSaveStart = nullptr;
  platform::EnableTimer* tStartTios = nullptr;
  platform::EnableTimer* tioScanEnd = nullptr;
};
