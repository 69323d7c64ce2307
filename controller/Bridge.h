#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "console/ConsoleReceiver.h"
#include "controller/BridgeLog.h"
#include "controller/BridgeView.h"
#include "controller/ChannelAtUnit.h"
#include "controller/ChannelBank.h"
#include "controller/SettingsBinding.h"
#include "controller/SlotTable.h"
#include "platform/Dialogs.h"
#include "platform/DiscoverySocket.h"
#include "platform/HostAddresses.h"
#include "platform/NetworkThread.h"
#include "stagebox/UnitEvents.h"
#include "stagebox/UnitTable.h"

class NetworkSide;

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

// The bridge: the run's state and logic on its thread, the thread of the Qt event loop; every
// socket lives on the network thread it starts (NetworkSide). Creating it runs start-up;
// destroying it runs shutdown. Its view must outlive it.
class Bridge : public QObject, public UnitEvents, private ConsoleLog, private LinkCommands {
 public:
  Bridge(BridgeEnvironment environment, BridgeView& view);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // What views, tests and the program entry look at.
  int SlotStatus(int slot) const { return slotTable[slot].status; }
  int SlotUnitId(int slot) const { return slotTable[slot].unitId; }
  const std::string& SlotAddress(int slot) const { return slotTable[slot].address; }
  // Whether the slot's address can name a unit at all.
  bool HasUnitAddress(int slot) const { return slotTable.HasUnitAddress(slot); }
  // The slot's unit is not connected, and its link tries to connect by itself.
  bool SlotRetrying(int slot) const;
  // Whether a lost unit's link tries again by itself, or waits for "Start TIO".
  bool AutoReconnect() const { return autoReconnect != 0; }
  int ConsolePort() const { return port; }
  const std::string& LocalAddress() const { return localAddress; }
  std::uint8_t Gain(int n) const;
  bool Phantom(int n) const;
  bool Pad(int n) const;
  void CopyBankTo(controller::BankSnapshot& copy) const;
  // Bank channel 0..63 as its unit holds it.
  controller::ChannelAtUnit ChannelAtUnitOf(int bankChannel) const { return atUnit[bankChannel]; }

  // The user's commands, as the view's controls and menu call them.
  void ChangeConsolePort();
  void SetSlotAddress(int slot);
  void RestartSlots();
  void ScanForUnits();
  void ChooseAddress(int index);     // the user picks an item of the address box
  void SetShowValues(bool on);       // the check mark of "Update Value Display"
  void SetShowTioMessages(bool on);  // the check mark of "Show TIO Messages"
  // "Send the Console's Values Again": every ready unit gets its slot's channels, no reconnect.
  void SendConsoleValuesAgain();
  // "UnitChanges" is 1: a value changed at a unit gets the console's back at once.
  bool RestoresUnitChanges() const { return unitChanges == 1; }
  std::string SlotMenuCaption(int slot) const { return slotTable.MenuCaption(slot); }
  bool SaveStart() const { return saveStart; }

  // Runs an event handler; an error it raises becomes a log line, never reaches the event loop.
  void Guarded(const std::function<void()>& handler);

  // Seams for tests: the timers' state, what the scan timer does when it runs out, the report the
  // scan's end logs, and the pieces whose own API a test drives.
  bool SlotStartPending() const { return slotStartTimer.isActive(); }
  bool ScanListening() const { return scanEndTimer.isActive(); }
  int ScanWindowRemainingMs() const { return scanEndTimer.remainingTime(); }
  void EndScanWindow();
  void LogMapping() { slotTable.LogMapping(); }
  SlotTable& Slots() { return slotTable; }
  ChannelBank& Bank();
  const UnitTable& Units() const { return units; }

  // What the units and discovery tell the bridge, on its thread (public: a test hands it an event
  // of a link it does not know).
  void LinkUp(LinkKey link) override;
  void UnitReady(LinkKey link, const UnitSettings& reported) override;
  void UnitLost(LinkKey link, const LinkLoss& loss) override;
  void UnitNotReady(LinkKey link, std::uint16_t missingReplies) override;
  void MasterPhantomChanged(LinkKey link, bool on) override;
  void ChannelsAtUnit(LinkKey link, const std::vector<ChannelReport>& channels) override;
  void UnitNotes(LinkKey link, const std::vector<UnitNote>& notes) override;
  void DiscoveryReply(const CheckedReply& reply) override;
  void UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) override;

 private:
  void StartUp();
  void ShutDown();
  void SlotStartDue();
  void StartAllSlots();
  void StartSlot(int slot);
  // Each slot names the entry of its address, and its channels go to that entry's link.
  void MapSlotsToUnits();
  void ReportSlotProblem(int slot, const std::string& reason);
  // The slot whose unit the entry is (its slot and that slot's address); -1 for none.
  int SlotOfUnit(int id) const;
  // Leaves the status alone when the entry is no slot's unit.
  void SetStatusOfUnitsSlot(int id, std::int32_t status);
  // "TIO n addr" for the log.
  std::string UnitName(int id) const;
  // True when the entry was a slot's former unit, now stopped.
  bool StopIfFormerUnit(int id);
  void UnitFound(int id);
  void LogRepliesBeyondLimit();
  void ServeSlotsTheScanClosed();
  void ShowError(const std::string& text);
  // The view shows the bank again when what it marks of a channel changed.
  void SetChannelAtUnit(int bankChannel, const controller::ChannelAtUnit& state);
  // Nothing is known of the slot's channels at a unit: a new unit, or none.
  void ForgetChannelsAtUnit(int slot);
  void LogUnitNote(int id, const UnitNote& note);

  // Settings.
  int LoadSettings();
  bool SaveSettings();

  // Addresses and console port.
  void FillAddressBox();
  void UseLocalAddress();
  void LogConsoleReach();
  void SetServerPort(int p);
  std::string AskSlotAddress(int slot);

  // Repaints of the value grid the bank asks for, from the network thread: merged into one
  // posted repaint while one is pending.
  void ValuesChanged() override;

  // The console's lines (ConsoleLog), on the bridge's thread.
  void Line(const std::string& line) override { log.Line(line); }
  void RepeatableLine(const std::string& line) override { log.Repeatable(line); }
  void LineAboutPeer(const PeerLine& line) override { log.AboutPeer(line); }

  // What the unit table asks of the links (LinkCommands): posted to the network thread.
  void StartLink(const LinkStart& start) override;
  void StopLink(LinkKey key) override;
  void AskIdentity(const IdentityRequest& request) override;
  void CancelIdentities() override;
  // A call on the network side, after those posted before; what it throws becomes a log line.
  template <typename Call>
  void OnNetworkSide(Call call) {
    if (!side) return;
    network.Post([this, on = side.get(), call = std::move(call)] {
      try {
        call(*on);
      } catch (const std::exception& error) {
        LogFromNetworkSide(std::string("Error: ") + error.what());
      }
    });
  }
  void LogFromNetworkSide(const std::string& line);

  BridgeEnvironment environment;
  BridgeView& view;
  BridgeLog log;
  SlotTable slotTable;
  SettingsBinding settings;
  // Started here and joined last, once the network side is gone.
  platform::NetworkThread network;
  std::unique_ptr<NetworkSide> side;
  // The bank as it was when the network side went (or before it came), for late paints.
  controller::BankSnapshot bankWithoutSide;
  std::array<controller::ChannelAtUnit, controller::kBankChannels> atUnit{};
  UnitTable units;

  std::int32_t port = -1;
  // Whether the console server listens on port: false after a port that could not be opened.
  bool consoleListening = false;
  platform::AddressList addressList;
  // The item of addressList the address box shows.
  int addressIndex = -1;
  std::string localAddress;
  bool saveStart = false;
  std::string consoleAllow;
  std::int32_t autoReconnect = 1;
  std::int32_t unitChanges = 0;
  // The link each slot's channels went to when they were last mapped.
  std::array<LinkKey, controller::kSlotCount> routedLinks{};

  // Mirrors the check mark of "Update Value Display" for the network thread.
  std::atomic<bool> showValues{false};
  std::atomic<bool> repaintPending{false};

  QTimer slotStartTimer;
  QTimer scanEndTimer;
};
