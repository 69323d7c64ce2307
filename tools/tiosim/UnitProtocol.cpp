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
  return std::max(1, options.gainXExtent);
}

}  // namespace

std::vector<Parameter> ParameterTable(const Options& options) {
  const int x = ChannelColumns(options);
  const int y = std::max(1, (options.inputs + x - 1) / x);
  std::vector<Parameter> table = {
      {std::string(kMasterPhantomAddress), 1, 1, 0, 1, 0},
      {std::string(kGainAddress), x, y, -6, 66, 0},
      {std::string(kHighPassAddress), x, y, 0, 1, 0},
      {std::string(kPhantomAddress), x, y, 0, 1, 0},
      {"IO:Current/InCh/HPFFreq", x, y, 20, 600, 80},
      {"IO:Current/OutCh/Mute", std::max(1, options.outputs), 1, 0, 1, 0},
      {"IO:Current/Dev/Lock", 1, 1, 0, 1, 0},
      {"IO:Current/Dev/Indicator", 1, 1, 0, 1, 0},
  };
  for (int i = static_cast<int>(table.size()); i < options.paramCount; ++i) {
    table.push_back({"IO:Current/Sim/Param" + std::to_string(i), 1, 1, 0, 100, 0});
  }
  table.resize(static_cast<std::size_t>(std::max(0, options.paramCount)));
  return table;
}

std::string GarbageAnswer() {
  static constexpr char kGarbage[] = "\0\x01OK\0\xff\xfe garbage\0";
  return {kGarbage, sizeof kGarbage - 1};
}

UnitProtocol::UnitProtocol(const Options& unitOptions)
    : options(unitOptions),
      parameters(ParameterTable(unitOptions)),
      channels(static_cast<std::size_t>(std::max(0, unitOptions.inputs))),
      master48(unitOptions.master48) {}

ChannelState UnitProtocol::Channel(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) return {};
  return channels[static_cast<std::size_t>(channel)];
}

std::optional<std::size_t> UnitProtocol::ChannelAt(int x, int y) const {
  const int columns = ChannelColumns(options);
  if (x < 0 || x >= columns || y < 0) return std::nullopt;
  const std::int64_t channel = x + std::int64_t{columns} * y;
  if (channel >= ChannelCount()) return std::nullopt;
  return static_cast<std::size_t>(channel);
}

std::vector<std::string> UnitProtocol::Answer(std::string_view line) {
  const std::vector<std::string_view> words = tio::SplitWords(line);
  if (words.empty()) return {};
  const std::string_view command = words[0];
  const std::string_view rest = line.substr(std::min(line.size(), command.size() + 1));
  if (command == "devinfo" && words.size() == 2) return {AnswerDeviceInfo(words[1])};
  if (command == "prmnum") return {"OK prmnum " + std::to_string(parameters.size())};
  if (command == "prminfo" && words.size() == 2) return {AnswerParamInfo(words[1])};
  if (command == "get") return {AnswerGet(rest)};
  if (command == "set") return {AnswerSet(line, rest)};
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
  if (address == kMasterPhantomAddress) return prefix + (master48 ? "1" : "0");
  const std::optional<std::size_t> channel = ChannelAt(request->address.x, request->address.y);
  if (!channel) return "ERROR get InvalidArgument";
  const ChannelState& state = channels[*channel];
  if (address == kGainAddress) return prefix + std::to_string(state.gain);
  if (address == kHighPassAddress) return prefix + (state.hpf ? "1" : "0");
  if (address == kPhantomAddress) return prefix + (state.p48 ? "1" : "0");
  return "ERROR get UnknownAddress";
}

std::string UnitProtocol::AnswerSet(std::string_view line, std::string_view rest) {
  const std::optional<tio::SetRequest> request = tio::ParseSetArguments(rest);
  if (!request) return "ERROR set InvalidArgument";
  const std::string_view address = request->parameterAddress;
  const int value = request->value;
  if (address == kMasterPhantomAddress) {
    master48 = value != 0;
    return Join({"OK ", line});
  }
  const std::optional<std::size_t> channel = ChannelAt(request->address.x, request->address.y);
  if (!channel) return "ERROR set InvalidArgument";
  ChannelState& state = channels[*channel];
  if (address == kGainAddress) {
    state.gain = value;
  } else if (address == kHighPassAddress) {
    state.hpf = value != 0;
  } else if (address == kPhantomAddress) {
    state.p48 = value != 0;
  } else {
    return "ERROR set UnknownAddress";
  }
  return Join({"OK ", line});
}

}  // namespace tiosim
