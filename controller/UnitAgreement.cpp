// The bridge's side of what the units hold: their reports of each channel, and the log lines of
// their refusals and changes.
#include "controller/Bridge.h"
#include "controller/NetworkSide.h"
#include "controller/SlotStatus.h"

namespace {

// The switch has no default, so a compiler can warn when AtUnit gains a value. AsAsked, and any
// value outside the enumeration, ends as AsConsole.
controller::UnitAgreement AgreementOf(AtUnit state) {
  switch (state) {
    case AtUnit::Pending:
      return controller::UnitAgreement::Pending;
    case AtUnit::Limited:
      return controller::UnitAgreement::Limited;
    case AtUnit::Changed:
      return controller::UnitAgreement::ChangedAtUnit;
    case AtUnit::Refused:
      return controller::UnitAgreement::Refused;
    case AtUnit::AsAsked:
      break;
  }
  return controller::UnitAgreement::AsConsole;
}

// The report's channel number is not carried over; ChannelsAtUnit uses it to find the bank entry
// instead.
controller::ChannelAtUnit FromReport(const ChannelReport& report) {
  controller::ChannelAtUnit state;
  state.agreement = AgreementOf(report.state);
  state.confirmed = report.confirmed;
  state.askedGain = report.askedGain;
  state.unitGain = report.unitGain;
  state.askedPhantom = report.askedPhantom;
  state.unitPhantom = report.unitPhantom;
  state.lowestGain = report.lowestGain;
  state.highestGain = report.highestGain;
  return state;
}

// A channel's look in the grid: its mark, and the values a mark shows.
bool LooksTheSame(const controller::ChannelAtUnit& a, const controller::ChannelAtUnit& b) {
  if (controller::Differs(a.agreement) != controller::Differs(b.agreement)) return false;
  // Without a mark the values are not compared, so a new gain on a channel that agrees does not
  // count as a different look.
  if (!controller::Differs(a.agreement)) return true;
  // The lowest and highest gain are left out: a change in them alone is stored but causes no
  // repaint.
  return a.agreement == b.agreement && a.unitGain == b.unitGain && a.askedGain == b.askedGain &&
         a.unitPhantom == b.unitPhantom && a.askedPhantom == b.askedPhantom;
}

std::string ParameterWord(tio::TioParameter parameter) {
  return parameter == tio::TioParameter::Gain ? "gain" : "+48V";
}

// For anything but gain the value is a switch, and every nonzero value reads "on".
std::string ValueWord(tio::TioParameter parameter, int value) {
  if (parameter == tio::TioParameter::Gain) return std::to_string(value);
  return value != 0 ? "on" : "off";
}

std::string Input(int channel) {
  return "input " + std::to_string(channel + 1);
}

}  // namespace

// The looks are compared before the old state is overwritten, and the view is told only after the
// new state is stored, so a repaint that reads atUnit finds the new values.
void Bridge::SetChannelAtUnit(int bankChannel, const controller::ChannelAtUnit& state) {
  const bool looksTheSame = LooksTheSame(atUnit[bankChannel], state);
  atUnit[bankChannel] = state;
  if (!looksTheSame) view.ShowValues();
}

// Resets the slot's channels to a default ChannelAtUnit; only those whose look changes by it make
// the view repaint.
void Bridge::ForgetChannelsAtUnit(int slot) {
  for (int i = 0; i < controller::kChannelsPerSlot; ++i)
    SetChannelAtUnit(controller::kChannelsPerSlot * slot + i, {});
}

void Bridge::ChannelsAtUnit(LinkKey link, const std::vector<ChannelReport>& channels) {
  const int s = SlotOfUnit(units.IdOfLink(link));
  // Reports over a link whose unit belongs to no slot end here, before s is used to compute a bank
  // index.
  if (!SlotTable::IsValid(s)) return;
  for (const ChannelReport& report : channels) {
    // A channel number past the slot's last would land in the next slot's part of the bank, or
    // beyond the bank for the last slot.
    if (report.channel < controller::kChannelsPerSlot)
      SetChannelAtUnit(controller::kChannelsPerSlot * s + report.channel, FromReport(report));
  }
}

void Bridge::UnitNotes(LinkKey link, const std::vector<UnitNote>& notes) {
  const int id = units.IdOfLink(link);
  // Unlike ChannelsAtUnit, this asks only that the unit still has an entry, since the log lines
  // need its name but no bank index.
  if (units.Entry(id) == nullptr) return;
  for (const UnitNote& note : notes) LogUnitNote(id, note);
}

// Each OfKind call gets two texts: the first names the parameter and input without values, the
// second is the full line. Notes that differ only in their values therefore share the same first
// text.
void Bridge::LogUnitNote(int id, const UnitNote& note) {
  const std::string slot = "TIO " + std::to_string(units.SlotOfEntry(id) + 1);
  const std::string parameter = ParameterWord(note.parameter);
  const std::string input = Input(note.channel);
  switch (note.kind) {
    case UnitNote::Kind::Refused:
      log.OfKind(UnitName(id) + " refused " + parameter + " on " + input,
                 UnitName(id) + " refused " + parameter + " " +
                     ValueWord(note.parameter, note.value) + " on " + input + ": " + note.text);
      break;
    case UnitNote::Kind::Changed:
      // Here value is what the unit now has and otherValue what the console has.
      log.OfKind(slot + " " + input + ": " + parameter + " changed at the unit",
                 slot + " " + input + ": " + parameter + " changed at the unit to " +
                     ValueWord(note.parameter, note.value) + "; the console has " +
                     ValueWord(note.parameter, note.otherValue));
      break;
    case UnitNote::Kind::Restored:
      log.OfKind(slot + " " + input + ": " + parameter + " restored",
                 slot + " " + input + ": " + parameter + " restored to the console's " +
                     ValueWord(note.parameter, note.value));
      break;
    case UnitNote::Kind::Limited:
      // Here value is what the console asks and otherValue the unit's bound, and comparing them
      // tells which bound was hit. Asked 5 with a bound of 10 gives "lowest is 10"; asked 70 with
      // a bound of 60 gives "highest is 60".
      log.OfKind(UnitName(id) + " limited " + parameter + " on " + input,
                 UnitName(id) + " limited " + parameter + " on " + input + ": the console asks " +
                     std::to_string(note.value) + ", the unit's " +
                     (note.otherValue > note.value ? "lowest" : "highest") + " is " +
                     std::to_string(note.otherValue));
      break;
    case UnitNote::Kind::Message:
      // The text comes from the note itself and has no fixed part to group by, so it goes through
      // Repeatable.
      log.Repeatable(slot + ": " + note.text);
      break;
  }
}

void Bridge::SetShowTioMessages(bool on) {
  OnNetworkSide([on](NetworkSide& networkSide) { networkSide.Links().ShowMessages(on); });
}

void Bridge::SendConsoleValuesAgain() {
  for (int s = 0; s < controller::kSlotCount; ++s) {
    // Slots that are not ready are skipped, and nothing here remembers to push them later.
    if (controller::IsReady(slotTable[s].status))
      OnNetworkSide([s](NetworkSide& on) { on.Bank().PushSlot(s); });
  }
}
