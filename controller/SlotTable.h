#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controller/BridgeLog.h"
#include "controller/BridgeView.h"
#include "controller/ChannelBank.h"

// One Tio slot: a unit and the kChannelsPerSlot bank channels from kChannelsPerSlot*s on.
struct SlotEntry {
  std::string address;
  std::int32_t unitId = -1;  // the unit table's entry of the slot's unit
  std::int32_t status = 0;   // see controller/SlotStatus.h
  // "!-- PROBLEM" was logged and the unit has not been ready since.
  bool problemLogged = false;
};

// The four slots: their addresses, the unit each names, and the status the strip shows.
class SlotTable {
 public:
  SlotTable(BridgeView& view, BridgeLog& log);

  static bool IsValid(int slot) { return slot >= 0 && slot < controller::kSlotCount; }
  const SlotEntry& operator[](int slot) const { return entries[slot]; }

  void SetAddress(int slot, const std::string& address);
  // Whether the slot's address can name a unit at all.
  bool HasUnitAddress(int slot) const;
  // The first slot with this address, compared without regard to ASCII case; -1 for none.
  int SlotOfAddress(const std::string& address) const;
  std::array<std::string, controller::kSlotCount> Addresses() const;

  // Shown at once, so that a failed unit never keeps its old colour.
  void SetStatus(int slot, std::int32_t status);
  void SetUnitId(int slot, std::int32_t id) { entries[slot].unitId = id; }
  // The "!-- PROBLEM" line, the reason after ": " when there is one; the box turns red.
  void ReportProblem(int slot, const std::string& reason);
  // Whether a problem was logged since the unit was last ready; clears it.
  bool TakeProblemLogged(int slot);
  void ForgetProblem(int slot) { entries[slot].problemLogged = false; }

  std::string MenuCaption(int slot) const;
  // Which unit serves each slot's channels, as the log's mapping report shows it.
  void LogMapping();

 private:
  BridgeView& view;
  BridgeLog& log;
  std::array<SlotEntry, controller::kSlotCount> entries;
};
