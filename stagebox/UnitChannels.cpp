/*
 * Compares, for the gain and phantom of each channel, what was asked, what was sent after limiting
 * to the range, what was last written and what the unit holds, and derives one state per channel
 * from it. Ask comes first and returns the value to send; Written then counts the line and
 * Answered settles it, while Holds takes values told by the unit. Ask, Answered and Holds mark the
 * channel dirty, and the caller collects the outcome with TakeReports and TakeNotes. High-pass
 * values are not tracked and pass through Ask unchanged.
 */
#include "stagebox/UnitChannels.h"

#include <algorithm>
#include <utility>

// TakeReports compares whole reports, channel number included, so without the numbers here
// channels other than 0 would differ at first for that reason alone.
UnitChannels::UnitChannels() {
  for (int c = 0; c < kChannels; ++c) reported[static_cast<std::size_t>(c)].channel = c;
}

// The gain range and the reports already handed out stay, so TakeReports still passes on only
// channels that differ from what the caller last got.
void UnitChannels::Reset() {
  channels = {};
  notes.clear();
  dirty.set();
}

void UnitChannels::SetGainRange(int lowest, int highest) {
  lowestGain = lowest;
  highestGain = highest;
}

bool UnitChannels::Tracked(tio::TioParameter parameter, int channel) {
  return parameter != tio::TioParameter::HighPass && channel >= 0 && channel < kChannels;
}

UnitChannels::Value& UnitChannels::ValueOf(tio::TioParameter parameter, int channel) {
  Channel& c = channels[static_cast<std::size_t>(channel)];
  return parameter == tio::TioParameter::Gain ? c.gain : c.phantom;
}

const UnitChannels::Value& UnitChannels::ValueOf(tio::TioParameter parameter, int channel) const {
  const Channel& c = channels[static_cast<std::size_t>(channel)];
  return parameter == tio::TioParameter::Gain ? c.gain : c.phantom;
}

// With a range of 0 to 60, an ask of 70 returns 60 and adds a Limited note with 70 and 60. A
// further ask of 72 adds none, since the value was limited already; after an ask of 50 the next
// excess is noted again.
int UnitChannels::Ask(tio::TioParameter parameter, int channel, int value) {
  const bool isGain = parameter == tio::TioParameter::Gain;
  const int sent = isGain && HasRange() ? std::clamp(value, lowestGain, highestGain) : value;
  if (!Tracked(parameter, channel)) return sent;
  Value& v = ValueOf(parameter, channel);
  // Has to be read before the new ask overwrites both values.
  const bool wasLimited = v.asked && v.askedValue != v.sent;
  v.asked = true;
  v.askedValue = value;
  v.sent = sent;
  v.refused = false;
  if (!wasLimited && sent != value) {
    notes.push_back({UnitNote::Kind::Limited, parameter, channel, value, sent, {}});
  }
  dirty.set(static_cast<std::size_t>(channel));
  return sent;
}

// Takes the value from the line itself, which may be older than the latest ask; Pending compares
// the two.
void UnitChannels::Written(const SentLine& line) {
  if (line.verb != SentLine::Verb::Set || !Tracked(line.parameter, line.channel)) return;
  Value& v = ValueOf(line.parameter, line.channel);
  v.written = true;
  v.writtenValue = line.value;
  ++v.unanswered;
}

void UnitChannels::Answered(const SentLine& line, bool refused, const std::string& reason) {
  if (line.verb != SentLine::Verb::Set || !Tracked(line.parameter, line.channel)) return;
  Value& v = ValueOf(line.parameter, line.channel);
  // Stays at zero when an answer comes after the count was cleared.
  v.unanswered = std::max(0, v.unanswered - 1);
  v.refused = refused;
  if (refused) {
    notes.push_back({UnitNote::Kind::Refused, line.parameter, line.channel, line.value, 0, reason});
  } else {
    // An accepted set counts as held by the unit without a read-back, and a later deviation is
    // news again.
    v.held = true;
    v.heldValue = line.value;
    v.changeNoted = false;
  }
  dirty.set(static_cast<std::size_t>(line.channel));
}

void UnitChannels::ForgetUnanswered() {
  for (int c = 0; c < kChannels; ++c) {
    for (Value* v : {&channels[c].gain, &channels[c].phantom}) {
      v->unanswered = 0;
      // Makes the written value equal the sent one, so that Pending turns false for sets whose
      // answers can no longer be matched.
      v->written = true;
      v->writtenValue = v->sent;
    }
  }
  dirty.set();
}

bool UnitChannels::Holds(tio::TioParameter parameter, int channel, int value, bool restore,
                         Clock::time_point now) {
  if (!Tracked(parameter, channel)) return false;
  Value& v = ValueOf(parameter, channel);
  // Compared before heldValue is overwritten, otherwise it would be true for any value.
  const bool sameAsBefore = v.held && v.heldValue == value;
  v.held = true;
  v.heldValue = value;
  dirty.set(static_cast<std::size_t>(channel));
  // What a pending set is about to replace, or a value refused, is no change at the unit.
  if (!v.asked || Pending(v) || v.refused || value == v.sent) {
    v.changeNoted = false;
    return false;
  }
  // If 30 was sent and the unit says 40, that is noted once; a second 40 is silent and asks for no
  // restore, while a 45 is noted anew.
  if (v.changeNoted && sameAsBefore) return false;
  v.changeNoted = true;
  notes.push_back({UnitNote::Kind::Changed, parameter, channel, value, v.askedValue, {}});
  // RestoreAllowed runs only when restore is set, so changes that are merely noted use up none of
  // the window's allowance.
  return restore && RestoreAllowed(v, now);
}

// The window opens with a restore, not at fixed times: after four within 0.3 s a fifth at 0.5 s is
// denied, and one a full second after the first opens a new window.
bool UnitChannels::RestoreAllowed(Value& value, Clock::time_point now) const {
  if (now - value.restoreWindowStart >= kRestoreWindow) {
    value.restoreWindowStart = now;
    value.restoresInWindow = 0;
  }
  if (value.restoresInWindow >= kRestoresPerWindow) return false;
  ++value.restoresInWindow;
  return true;
}

int UnitChannels::AskedValue(tio::TioParameter parameter, int channel) const {
  return Tracked(parameter, channel) ? ValueOf(parameter, channel).askedValue : 0;
}

void UnitChannels::Note(UnitNote note) {
  notes.push_back(std::move(note));
}

// Also true while a newer value still waits to be written: with 20 written and answered and 30
// asked, the values differ although nothing is unanswered.
bool UnitChannels::Pending(const Value& value) {
  return value.asked &&
         (value.unanswered > 0 || !value.written || value.writtenValue != value.sent);
}

// The order of the tests decides: a new set in progress hides an older deviation, and a refusal
// outranks a differing held value.
AtUnit UnitChannels::StateOf(const Value& value, bool isGain) const {
  if (!value.asked) return AtUnit::AsAsked;
  if (Pending(value)) return AtUnit::Pending;
  if (value.refused) return AtUnit::Refused;
  if (value.held && value.heldValue != value.sent) return AtUnit::Changed;
  if (isGain && value.askedValue != value.sent) return AtUnit::Limited;
  return AtUnit::AsAsked;
}

ChannelReport UnitChannels::Report(int channel) const {
  const Channel& c = channels[static_cast<std::size_t>(channel)];
  ChannelReport report;
  report.channel = channel;
  // Relies on AtUnit being ordered from mildest to worst: a Limited gain beside a Pending phantom
  // gives Limited.
  report.state = std::max(StateOf(c.gain, true), StateOf(c.phantom, false));
  report.confirmed = c.gain.held || c.phantom.held;
  report.askedGain = c.gain.askedValue;
  report.unitGain = c.gain.heldValue;
  report.askedPhantom = c.phantom.askedValue != 0;
  report.unitPhantom = c.phantom.heldValue != 0;
  report.lowestGain = lowestGain;
  report.highestGain = highestGain;
  return report;
}

void UnitChannels::TakeReports(std::vector<ChannelReport>& reports) {
  for (int c = 0; c < kChannels; ++c) {
    if (!dirty.test(static_cast<std::size_t>(c))) continue;
    const ChannelReport now = Report(c);
    // A dirty mark only means that something was touched; a value that went and came back between
    // two calls yields no report.
    if (now == reported[static_cast<std::size_t>(c)]) continue;
    reported[static_cast<std::size_t>(c)] = now;
    reports.push_back(now);
  }
  dirty.reset();
}

void UnitChannels::TakeNotes(std::vector<UnitNote>& taken) {
  taken.insert(taken.end(), std::make_move_iterator(notes.begin()),
               std::make_move_iterator(notes.end()));
  notes.clear();
}
