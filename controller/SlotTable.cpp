/*
 * Keeps one entry per slot and turns changes to them into log lines and a redrawn status strip. A
 * status is stored before the view is told, so the view reads the new one. ReportProblem also
 * leaves a mark, which TakeProblemLogged hands out once. Slot numbers index the entries directly,
 * so callers must pass valid ones.
 */
#include "controller/SlotTable.h"

#include "controller/MenuCommands.h"
#include "controller/SlotAddress.h"
#include "controller/SlotStatus.h"
#include "stagebox/WireText.h"

SlotTable::SlotTable(BridgeView& shownOn, BridgeLog& writtenTo) : view(shownOn), log(writtenTo) {}

void SlotTable::SetAddress(int slot, const std::string& address) {
  entries[slot].address = address;
}

bool SlotTable::HasUnitAddress(int slot) const {
  return controller::KindOfSlotAddress(entries[slot].address) == controller::SlotAddressKind::Unit;
}

int SlotTable::SlotOfAddress(const std::string& address) const {
  // Without this, an empty address would match the first slot that has none.
  if (address.empty()) return -1;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (EqualsIgnoringAsciiCase(address, entries[s].address)) return s;
  }
  return -1;
}

std::array<std::string, controller::kSlotCount> SlotTable::Addresses() const {
  std::array<std::string, controller::kSlotCount> addresses;
  for (int s = 0; s < controller::kSlotCount; ++s) addresses[s] = entries[s].address;
  return addresses;
}

void SlotTable::SetStatus(int slot, std::int32_t status) {
  entries[slot].status = status;
  view.ShowSlotStatus();
}

void SlotTable::ReportProblem(int slot, const std::string& reason) {
  std::string line = "!-- PROBLEM " + std::to_string(slot + 1) + " " + entries[slot].address;
  if (!reason.empty()) line += ": " + reason;
  log.Line(line, platform::LogLevel::Error);
  entries[slot].problemLogged = true;
  SetStatus(slot, controller::kSlotNotRunning);
}

bool SlotTable::TakeProblemLogged(int slot) {
  // Read before it is cleared, so a second call gives false until another problem is logged.
  const bool logged = entries[slot].problemLogged;
  entries[slot].problemLogged = false;
  return logged;
}

std::string SlotTable::MenuCaption(int slot) const {
  return controller::SlotMenuCaption(slot, Addresses());
}

void SlotTable::LogMapping() {
  log.Line("*** Current Mapping " + BridgeLog::LongLocalTime() + " ***");
  for (int s = 0; s < controller::kSlotCount; ++s) {
    const int id = entries[s].unitId;
    // Channels are counted from 1 here: with 16 per slot, s = 1 gives "TIO 2: 17 - 32".
    const int first = controller::kChannelsPerSlot * s + 1;
    std::string line = "TIO " + std::to_string(s + 1) + ": " + std::to_string(first) + " - " +
                       std::to_string(first + controller::kChannelsPerSlot - 1) + ": ";
    // Id 0 is a mapped unit; only a negative id means none.
    line += id >= 0 ? entries[s].address + " " + std::to_string(id) : "Not Mapped";
    log.Line(line);
  }
  log.Line("***");
}
