#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command lines sent to a Tio unit, built and read apart from any socket; the program and
// the simulated unit both use them.
namespace tio {

enum class TioParameter : std::uint8_t { Gain, HighPass, Phantom };
constexpr int kParameterCount = 3;

inline constexpr std::string_view kGainAddress = "IO:Current/InCh/HAGain";
inline constexpr std::string_view kHighPassAddress = "IO:Current/InCh/HPFOn";
inline constexpr std::string_view kPhantomAddress = "IO:Current/InCh/48VOn";
inline constexpr std::string_view kMasterPhantomAddress = "IO:Current/Dev/48VMasterOn";

std::string_view ParameterAddress(TioParameter parameter);

struct ChannelAddress {
  int x;
  int y;
};

// A device channel as x and y by the unit's gain extent; without an extent the channel is x.
ChannelAddress ChannelToXY(int gainXExtent, int channel);

// "set <address> x y value" without its line end; a switch travels as 0 or 1.
void BuildSetCommand(std::string& line, TioParameter parameter, ChannelAddress address, int value);
std::string SetCommand(TioParameter parameter, ChannelAddress address, int value);
// "get <address> x y".
std::string GetCommand(std::string_view parameterAddress, ChannelAddress address);

// The words between blanks, as a unit reads a command line; runs of blanks separate like one.
std::vector<std::string_view> SplitWords(std::string_view line);
// A decimal number that is the whole text, with "-" as its only sign.
std::optional<int> WholeNumber(std::string_view text);

// What a unit reads after the command word of a "set" or "get" line: the address, x, y and for
// "set" the value, as words between blanks; empty when a word is missing, left over or no whole
// decimal number.
struct SetRequest {
  std::string_view parameterAddress;
  ChannelAddress address;
  int value;
};
std::optional<SetRequest> ParseSetArguments(std::string_view arguments);
struct GetRequest {
  std::string_view parameterAddress;
  ChannelAddress address;
};
std::optional<GetRequest> ParseGetArguments(std::string_view arguments);

// Written right after connecting, in this order, then the information requests.
const std::array<std::string, 4>& StartupCommands();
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
