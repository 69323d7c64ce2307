#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "stagebox/SentLines.h"
#include "stagebox/TioCommands.h"

// How a channel at its unit stands beside what the bridge asked of it, mildest first.
enum class AtUnit : std::uint8_t { AsAsked, Pending, Limited, Changed, Refused };

// One device channel as its unit holds it, for the bridge.
struct ChannelReport {
  int channel = 0;
  AtUnit state = AtUnit::AsAsked;
  bool confirmed = false;  // the unit has told a value of it
  int askedGain = 0;       // as the bridge asked it, before the unit's range
  int unitGain = 0;
  bool askedPhantom = false;
  bool unitPhantom = false;
  int lowestGain = 0;
  int highestGain = 0;

  bool operator==(const ChannelReport&) const = default;
};

// What a unit said, or what was done about it, that the log tells.
struct UnitNote {
  enum class Kind : std::uint8_t { Refused, Changed, Restored, Limited, Message };
  Kind kind = Kind::Message;
  tio::TioParameter parameter{};
  int channel = 0;
  // Refused: the value sent; Changed: the unit's; Restored: the bridge's ask, sent again;
  // Limited: the bridge's ask.
  int value = 0;
  int otherValue = 0;  // Changed: the bridge's ask; Limited: the unit's bound that was sent
  std::string text;    // Refused: the unit's reason; Message: its line
};

// What one unit holds, channel by channel, beside what the bridge asked: from the unit's answers
// to the sets, its notifications and the read-back. A value sent and not yet answered is pending,
// never drift. No socket.
class UnitChannels {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kChannels = 64;
  // A value changed at the unit again and again is restored at most this often in a window, so
  // that two controllers that each insist do not flood the unit.
  static constexpr int kRestoresPerWindow = 4;
  static constexpr std::chrono::seconds kRestoreWindow{1};

  UnitChannels();

  // A new connection: nothing is known of the unit's values, every channel is reported afresh.
  void Reset();
  // The unit's gain range; one whose lowest is not below its highest is none.
  void SetGainRange(int lowest, int highest);
  // The bridge asks the value: what to send, a gain within the unit's range.
  int Ask(tio::TioParameter parameter, int channel, int value);
  void Written(const SentLine& line);
  void Answered(const SentLine& line, bool refused, const std::string& reason);
  // The unit's answers are matched to nothing from now on: nothing waits for one.
  void ForgetUnanswered();
  // The unit says it holds the value (a notification or a "get" answer). True when it is a change
  // made at the unit that restore asks to undo now: the caller sends the bridge's value again.
  bool Holds(tio::TioParameter parameter, int channel, int value, bool restore,
             Clock::time_point now);
  // What the bridge asked of the channel, before the unit's range.
  int AskedValue(tio::TioParameter parameter, int channel) const;
  void Note(UnitNote note);

  // The channels whose report changed since the last call, and the notes since then.
  void TakeReports(std::vector<ChannelReport>& reports);
  void TakeNotes(std::vector<UnitNote>& notes);
  bool HasNews() const { return dirty.any() || !notes.empty(); }
  ChannelReport Report(int channel) const;

 private:
  struct Value {
    bool asked = false;
    int askedValue = 0;
    int sent = 0;
    bool written = false;
    int writtenValue = 0;
    int unanswered = 0;
    bool held = false;
    int heldValue = 0;
    bool refused = false;
    bool changeNoted = false;  // the unit's differing value was told already
    Clock::time_point restoreWindowStart{};
    int restoresInWindow = 0;
  };
  struct Channel {
    Value gain;
    Value phantom;
  };

  static bool Tracked(tio::TioParameter parameter, int channel);
  Value& ValueOf(tio::TioParameter parameter, int channel);
  const Value& ValueOf(tio::TioParameter parameter, int channel) const;
  static bool Pending(const Value& value);
  AtUnit StateOf(const Value& value, bool isGain) const;
  bool RestoreAllowed(Value& value, Clock::time_point now) const;
  bool HasRange() const { return lowestGain < highestGain; }

  std::array<Channel, kChannels> channels{};
  std::array<ChannelReport, kChannels> reported{};
  std::bitset<kChannels> dirty;
  std::vector<UnitNote> notes;
  int lowestGain = 0;
  int highestGain = 0;
};
