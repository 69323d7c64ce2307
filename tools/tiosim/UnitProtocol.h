#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stagebox/TioCommands.h"
#include "tools/tiosim/Options.h"

namespace tiosim {

struct Parameter {
  std::string address;
  int x;
  int y;
  int min;
  int max;
  int defaultValue;
};

// The unit's parameter list: the switches and head-amp parameters the link relies on first,
// then fillers up to the parameter count.
std::vector<Parameter> ParameterTable(const Options& options);

struct ChannelState {
  int gain = 0;
  bool hpf = false;
  bool p48 = false;
};

// What a line typed at the unit did: the line every connection is told, or why nothing changed.
struct ChangeAtUnit {
  std::optional<std::string> notifyLine;
  std::string problem;
};

// Whether a line typed at the unit names a change there (its first word), not a line to pass on.
bool NamesChangeAtUnit(std::string_view line);

// An answer of a unit gone wrong: NUL and other bytes that no reply grammar accepts, no line end.
std::string GarbageAnswer();

// What a unit answers to each command line, and the state the set commands change. No sockets.
class UnitProtocol {
 public:
  explicit UnitProtocol(const Options& options);

  // The reply lines, without line ends, for one command line without its line end.
  std::vector<std::string> Answer(std::string_view line);

  // A change made at the unit itself, as by its own panel or app: "gain 3 40", "phantom 3 on",
  // "hpf 3 off" or "master48 on", the channel counted as on the wire (0 is the first input).
  ChangeAtUnit ChangeHere(std::string_view line);

  ChannelState Channel(int channel) const;
  int ChannelCount() const { return static_cast<int>(channels.size()); }

 private:
  std::string AnswerDeviceInfo(std::string_view key) const;
  std::string AnswerParamInfo(std::string_view indexText) const;
  std::string AnswerGet(std::string_view rest) const;
  std::string AnswerSet(std::string_view line, std::string_view rest);
  // Stores one value as a set command does; the error word of the refusal, empty when stored.
  std::string Store(std::string_view address, tio::ChannelAddress at, int value);
  const Parameter* Described(std::string_view address) const;
  // The index of the channel at column x, row y of the per-channel parameters; empty outside.
  std::optional<std::size_t> ChannelAt(int x, int y) const;

  Options options;
  std::vector<Parameter> parameters;
  std::vector<ChannelState> channels;
  bool master48;
};

}  // namespace tiosim
