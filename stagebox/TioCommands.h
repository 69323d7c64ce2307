#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The command lines sent to a Tio unit, built apart from any socket.
namespace tio {

enum class TioParameter : std::uint8_t { Gain, HighPass, Phantom };
constexpr int kParameterCount = 3;

struct ChannelAddress {
  int x;
  int y;
};

// A device channel as x and y by the unit's gain extent; without an extent the channel is x.
ChannelAddress ChannelToXY(int xMaxGain, int channel);

// "set <address> x y value" without its line end; a switch travels as 0 or 1.
void BuildSetCommand(std::string& line, TioParameter parameter, ChannelAddress address, int value);
std::string SetCommand(TioParameter parameter, ChannelAddress address, int value);

// Written right after connecting, in this order, then the information requests.
inline constexpr std::array<std::string_view, 4> kStartupCommands = {
    "scpmode encoding utf8", "scpmode valuetype raw", "devinfo deviceid",
    "get IO:Current/Dev/48VMasterOn 0 0"};
inline constexpr std::array<std::string_view, 5> kDeviceInfoRequests = {
    "devinfo inputport", "devinfo outputport", "devinfo category", "devinfo devicename", "prmnum"};

std::string ParamInfoRequest(int index);

// The replies a start-up waits for, one bit each, in the order of their requests.
enum HandshakeReply : std::uint16_t {
  kReplyDeviceId = 1 << 0,
  kReplyMaster48 = 1 << 1,
  kReplyInputs = 1 << 2,
  kReplyOutputs = 1 << 3,
  kReplyCategory = 1 << 4,
  kReplyDeviceName = 1 << 5,
  kReplyParamCount = 1 << 6,
  kReplyParamInfo = 1 << 7,  // the description that completes the parameters
};
constexpr std::uint16_t kAllHandshakeReplies = 0xFF;

// The requests whose replies are in missing, as the log names them, joined by ", ".
std::string MissingRepliesText(std::uint16_t missing);

}  // namespace tio
