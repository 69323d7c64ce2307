/*
 * Answers the text commands of a simulated unit and keeps the state they change, without any I/O.
 * A command line is split into words, dispatched on the first one and answered from the options,
 * the parameter table or the channel state. Sets from the client and changes typed at the unit
 * meet in one store routine, so both obey the same ranges; only the typed ones produce a NOTIFY
 * line. The protocol object has no lock: SimulatedUnit calls it while holding its stateLock, and a
 * new caller has to do the same.
 */
#include "tools/tiosim/UnitProtocol.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "stagebox/TioCommands.h"

namespace tiosim {
namespace {

using tio::kGainAddress;
using tio::kHighPassAddress;
using tio::kMasterPhantomAddress;
using tio::kPhantomAddress;

// Joins without operator+ on temporaries, which trips a false -Wrestrict in GCC 12 at -O3.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

std::string Quoted(std::string_view text) {
  return Join({"\"", text, "\""});
}

// The x extent of the per-channel parameters; a unit has at least one column.
int ChannelColumns(const Options& options) {
  // The lower bound of 1 keeps an extent of 0 or less from reaching the division in
  // ParameterTable.
  return std::max(1, options.gainXExtent);
}

// A typed change after parsing. The address views one of the protocol's address constants, not the
// typed line; the channel is still unchecked and stays 0 for the master switch, which has none.
struct ChangeRequest {
  std::string_view address;
  int channel;
  int value;
};

// Empty means an unreadable word, which ParseChange must be able to tell from a valid "off".
std::optional<int> SwitchValue(std::string_view text) {
  if (text == "on" || text == "1") return 1;
  if (text == "off" || text == "0") return 0;
  return std::nullopt;
}

// "gain 3 40", "phantom 3 on", "hpf 3 off", "master48 on"; empty for anything else.
std::optional<ChangeRequest> ParseChange(const std::vector<std::string_view>& words) {
  if (words.size() == 2 && words[0] == "master48") {
    const std::optional<int> on = SwitchValue(words[1]);
    if (!on) return std::nullopt;
    return ChangeRequest{kMasterPhantomAddress, 0, *on};
  }
  if (words.size() != 3) return std::nullopt;
  const std::optional<int> channel = tio::WholeNumber(words[1]);
  if (!channel) return std::nullopt;
  std::optional<int> value;
  std::string_view address;
  if (words[0] == "gain") {
    value = tio::WholeNumber(words[2]);
    address = kGainAddress;
  } else if (words[0] == "phantom") {
    value = SwitchValue(words[2]);
    address = kPhantomAddress;
  } else if (words[0] == "hpf") {
    value = SwitchValue(words[2]);
    address = kHighPassAddress;
  }
  // Also catches an unknown first word: no branch above ran for it, so the value is still empty.
  if (!value) return std::nullopt;
  return ChangeRequest{address, *channel, *value};
}

}  // namespace

std::vector<Parameter> ParameterTable(const Options& options) {
  const int x = ChannelColumns(options);
  // Rounds up so that a partly filled last row is described too: 20 inputs in 16 columns give (20
  // + 15) / 16 = 2 rows. No inputs still give one row.
  const int y = std::max(1, (options.inputs + x - 1) / x);
  std::vector<Parameter> table = {
      {std::string(kMasterPhantomAddress), 1, 1, 0, 1, 0},
      {std::string(kGainAddress), x, y, options.lowestGain, options.highestGain, 0},
      {std::string(kHighPassAddress), x, y, 0, 1, 0},
      {std::string(kPhantomAddress), x, y, 0, 1, 0},
      {"IO:Current/InCh/HPFFreq", x, y, 20, 600, 80},
      {"IO:Current/OutCh/Mute", std::max(1, options.outputs), 1, 0, 1, 0},
      {"IO:Current/Dev/Lock", 1, 1, 0, 1, 0},
      {"IO:Current/Dev/Indicator", 1, 1, 0, 1, 0},
  };
  // Fillers are named by their own index in the list, so a count of 10 adds Param8 and Param9
  // after the eight fixed entries.
  for (int i = static_cast<int>(table.size()); i < options.paramCount; ++i) {
    table.push_back({"IO:Current/Sim/Param" + std::to_string(i), 1, 1, 0, 100, 0});
  }
  // Cuts the list when fewer than the fixed entries are asked for: a count of 2 leaves the master
  // switch and the gain. The cut parameters lose their description, not their function; get and
  // set still reach them. A negative count gives an empty list.
  table.resize(static_cast<std::size_t>(std::max(0, options.paramCount)));
  return table;
}

bool NamesChangeAtUnit(std::string_view line) {
  const std::vector<std::string_view> words = tio::SplitWords(line);
  if (words.empty()) return false;
  return words[0] == "gain" || words[0] == "phantom" || words[0] == "hpf" || words[0] == "master48";
}

std::string GarbageAnswer() {
  static constexpr char kGarbage[] = "\0\x01OK\0\xff\xfe garbage\0";
  // The explicit length keeps the NUL bytes, at which a plain C string conversion would stop; the
  // 1 taken off is the terminator the language adds to the literal.
  return {kGarbage, sizeof kGarbage - 1};
}

UnitProtocol::UnitProtocol(const Options& unitOptions)
    : options(unitOptions),
      parameters(ParameterTable(unitOptions)),
      channels(static_cast<std::size_t>(std::max(0, unitOptions.inputs))),
      master48(unitOptions.master48) {}

ChannelState UnitProtocol::Channel(int channel) const {
  // Outside the range the caller gets a default state, which looks the same as an untouched
  // channel.
  if (channel < 0 || channel >= ChannelCount()) return {};
  return channels[static_cast<std::size_t>(channel)];
}

std::optional<std::size_t> UnitProtocol::ChannelAt(int x, int y) const {
  const int columns = ChannelColumns(options);
  if (x < 0 || x >= columns || y < 0) return std::nullopt;
  // Computed in 64 bits, since y comes from the client and could overflow an int. With 16 columns,
  // x = 3 and y = 1 give channel 19, which exists with 20 inputs but not with 16.
  const std::int64_t channel = x + std::int64_t{columns} * y;
  if (channel >= ChannelCount()) return std::nullopt;
  return static_cast<std::size_t>(channel);
}

// Dispatches on the first word. A known command with the wrong number of words, such as a bare
// "devinfo", falls through to UnknownCommand. A line without words yields no answer, so nothing is
// sent for it.
std::vector<std::string> UnitProtocol::Answer(std::string_view line) {
  const std::vector<std::string_view> words = tio::SplitWords(line);
  if (words.empty()) return {};
  const std::string_view command = words[0];
  // Skips the command and one separator; the min keeps substr from throwing when the line ends
  // right after the command, as in a bare "get".
  const std::string_view rest = line.substr(std::min(line.size(), command.size() + 1));
  if (command == "devinfo" && words.size() == 2) return {AnswerDeviceInfo(words[1])};
  if (command == "prmnum") return {"OK prmnum " + std::to_string(parameters.size())};
  if (command == "prminfo" && words.size() == 2) return {AnswerParamInfo(words[1])};
  if (command == "get") return {AnswerGet(rest)};
  if (command == "set") return {AnswerSet(line, rest)};
  // Acknowledged by echoing the line; no mode is stored.
  if (command == "scpmode") return {Join({"OK ", line})};
  return {Join({"ERROR ", command, " UnknownCommand"})};
}

std::string UnitProtocol::AnswerDeviceInfo(std::string_view key) const {
  std::string value;
  if (key == "deviceid") {
    value = Quoted(options.deviceId);
  } else if (key == "inputport") {
    value = std::to_string(options.inputs);
  } else if (key == "outputport") {
    value = std::to_string(options.outputs);
  } else if (key == "category") {
    value = options.category;
  } else if (key == "devicename") {
    value = Quoted(options.name);
  } else {
    return "ERROR devinfo UnknownKey";
  }
  return Join({"OK devinfo ", key, " ", value});
}

std::string UnitProtocol::AnswerParamInfo(std::string_view indexText) const {
  const std::optional<int> index = tio::WholeNumber(indexText);
  // Indexes count from 0, so with 8 parameters 7 is the last one answered.
  if (!index || *index < 0 || *index >= static_cast<int>(parameters.size())) {
    return "ERROR prminfo InvalidArgument";
  }
  const Parameter& p = parameters[static_cast<std::size_t>(*index)];
  return "OK prminfo " + std::to_string(*index) + " " + Quoted(p.address) + " " +
         std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.min) + " " +
         std::to_string(p.max) + " " + std::to_string(p.defaultValue);
}

std::string UnitProtocol::AnswerGet(std::string_view rest) const {
  const std::optional<tio::GetRequest> request = tio::ParseGetArguments(rest);
  if (!request) return "ERROR get InvalidArgument";
  const std::string_view address = request->parameterAddress;
  const std::string prefix = "OK get " + Quoted(address) + " " +
                             std::to_string(request->address.x) + " " +
                             std::to_string(request->address.y) + " ";
  // The master switch belongs to no channel, so it is answered before the channel lookup, whatever
  // x and y were; they are only echoed.
  if (address == kMasterPhantomAddress) return prefix + (master48 ? "1" : "0");
  const std::optional<std::size_t> channel = ChannelAt(request->address.x, request->address.y);
  if (!channel) return "ERROR get InvalidArgument";
  const ChannelState& state = channels[*channel];
  if (address == kGainAddress) return prefix + std::to_string(state.gain);
  if (address == kHighPassAddress) return prefix + (state.hpf ? "1" : "0");
  if (address == kPhantomAddress) return prefix + (state.p48 ? "1" : "0");
  // Reached only with coordinates that name an existing channel; others are refused as
  // InvalidArgument before the address is looked at.
  return "ERROR get UnknownAddress";
}

std::string UnitProtocol::AnswerSet(std::string_view line, std::string_view rest) {
  const std::optional<tio::SetRequest> request = tio::ParseSetArguments(rest);
  if (!request) return "ERROR set InvalidArgument";
  const std::string refusal = Store(request->parameterAddress, request->address, request->value);
  if (!refusal.empty()) return Join({"ERROR set ", refusal});
  // A stored set is confirmed by echoing the whole command line. The value was taken unchanged,
  // since Store refuses rather than clamps.
  return Join({"OK ", line});
}

const Parameter* UnitProtocol::Described(std::string_view address) const {
  const auto found = std::find_if(parameters.begin(), parameters.end(),
                                  [&](const Parameter& p) { return p.address == address; });
  // The pointer leads into the parameter vector, which is filled in the constructor and not
  // changed afterwards.
  return found == parameters.end() ? nullptr : &*found;
}

std::string UnitProtocol::Store(std::string_view address, tio::ChannelAddress at, int value) {
  // A unit takes only what its own description allows; one that describes no range takes all.
  const Parameter* described = Described(address);
  // Checked before any state is touched, so a refused set changes nothing: with the default range
  // of -6 to 66, a gain of 70 ends here.
  if (described && (value < described->min || value > described->max)) return "InvalidArgument";
  if (address == kMasterPhantomAddress) {
    master48 = value != 0;
    return {};
  }
  const std::optional<std::size_t> channel = ChannelAt(at.x, at.y);
  if (!channel) return "InvalidArgument";
  ChannelState& state = channels[*channel];
  if (address == kGainAddress) {
    state.gain = value;
  } else if (address == kHighPassAddress) {
    state.hpf = value != 0;
  } else if (address == kPhantomAddress) {
    state.p48 = value != 0;
  } else {
    return "UnknownAddress";
  }
  return {};
}

ChangeAtUnit UnitProtocol::ChangeHere(std::string_view line) {
  const std::vector<std::string_view> words = tio::SplitWords(line);
  const std::optional<ChangeRequest> request = ParseChange(words);
  if (!request) {
    return {std::nullopt, "not a change: try gain 3 40, phantom 3 on, hpf 3 off or master48 on"};
  }
  tio::ChannelAddress at{0, 0};
  if (request->address != kMasterPhantomAddress) {
    // Checked on the channel number itself, so that the message can name the input as it was
    // typed.
    if (request->channel < 0 || request->channel >= ChannelCount()) {
      return {std::nullopt, "no input " + std::to_string(request->channel) + " (0 to " +
                                std::to_string(ChannelCount() - 1) + ")"};
    }
    at = tio::ChannelToXY(ChannelColumns(options), request->channel);
  }
  const Parameter* described = Described(request->address);
  // The channel is known to exist by now, so a refusal here comes from the range check, and the
  // message gives that range.
  if (!Store(request->address, at, request->value).empty()) {
    return {std::nullopt, described ? "outside " + std::to_string(described->min) + " to " +
                                          std::to_string(described->max)
                                    : "not taken"};
  }
  // Has the form of a set command with the address unquoted. With 16 columns and 20 inputs, "gain
  // 19 40" is announced with x 3, y 1 and value 40.
  return {Join({"NOTIFY set ", request->address, " ", std::to_string(at.x), " ",
                std::to_string(at.y), " ", std::to_string(request->value)}),
          {}};
}

}  // namespace tiosim
