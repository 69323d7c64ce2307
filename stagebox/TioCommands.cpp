#include "stagebox/TioCommands.h"

#include <charconv>

namespace tio {
namespace {

constexpr std::array<std::string_view, kParameterCount> kSetPrefixes = {
    "set IO:Current/InCh/HAGain ", "set IO:Current/InCh/HPFOn ", "set IO:Current/InCh/48VOn "};

void AppendNumber(std::string& line, int value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

struct ReplyName {
  HandshakeReply reply;
  std::string_view request;
};

constexpr std::array<ReplyName, 8> kReplyNames = {{
    {kReplyDeviceId, "devinfo deviceid"},
    {kReplyMaster48, "get IO:Current/Dev/48VMasterOn"},
    {kReplyInputs, "devinfo inputport"},
    {kReplyOutputs, "devinfo outputport"},
    {kReplyCategory, "devinfo category"},
    {kReplyDeviceName, "devinfo devicename"},
    {kReplyParamCount, "prmnum"},
    {kReplyParamInfo, "prminfo"},
}};

}  // namespace

ChannelAddress ChannelToXY(int xMaxGain, int channel) {
  if (xMaxGain <= 0) return {channel, 0};
  return {channel % xMaxGain, channel / xMaxGain};
}

void BuildSetCommand(std::string& line, TioParameter parameter, ChannelAddress address, int value) {
  line.assign(kSetPrefixes[static_cast<std::size_t>(parameter)]);
  AppendNumber(line, address.x);
  line.push_back(' ');
  AppendNumber(line, address.y);
  line.push_back(' ');
  AppendNumber(line, parameter == TioParameter::Gain ? value : (value != 0 ? 1 : 0));
}

std::string SetCommand(TioParameter parameter, ChannelAddress address, int value) {
  std::string line;
  BuildSetCommand(line, parameter, address, value);
  return line;
}

std::string ParamInfoRequest(int index) {
  return "prminfo " + std::to_string(index);
}

std::string MissingRepliesText(std::uint16_t missing) {
  std::string text;
  for (const ReplyName& name : kReplyNames) {
    if ((missing & name.reply) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name.request;
  }
  return text;
}

}  // namespace tio
