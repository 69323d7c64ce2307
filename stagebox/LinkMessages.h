#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WindowMessages.h"
#include "stagebox/UnitInfo.h"
#include "stagebox/WireText.h"

constexpr platform::UINT kUnitMessage = platform::WM_APP + 0x34;

constexpr platform::WPARAM kParamsComplete = 1;
constexpr platform::WPARAM kGainNotified = 0x4000;
constexpr platform::WPARAM kPhantomNotified = 0x4001;
constexpr platform::WPARAM kHighPassNotified = 0x4002;
constexpr platform::WPARAM kMasterPhantomNotified = 0x4003;
constexpr platform::WPARAM kParamCountReceived = 0x5000;
constexpr platform::WPARAM kUnitFound = 0x5001;
constexpr platform::WPARAM kUnitProblem = 0x5002;
// A link's connect succeeded and its start-up runs; lParam is the device table id.
constexpr platform::WPARAM kLinkConnected = 0x5003;
// A link failed again in an outage that kUnitProblem reported already; lParam is the id.
constexpr platform::WPARAM kLinkDown = 0x5004;
// A connected unit was not ready within the start-up's limit; lParam: see PackNotReady.
constexpr platform::WPARAM kUnitNotReady = 0x5005;
// A found unit told who it is, or could not: the device table's identities wait to be taken.
constexpr platform::WPARAM kUnitIdentified = 0x5006;
// A scan ignored a reply that is no unit's own: the device table's ignored replies wait.
constexpr platform::WPARAM kReplyIgnored = 0x5007;

constexpr std::int32_t kGainBias = 256;

// value x 65536 + device x 256 + channel; empty when a field does not fit its width (channel and
// device 0..255, value 0..65535), since a truncated field would name another unit or channel.
std::optional<std::uint32_t> PackNotify(std::int32_t device, std::int32_t channel,
                                        std::int32_t value);
// Count in the lower, device in the upper 16 bits; empty when either does not fit.
std::optional<std::uint32_t> PackParamCount(std::int32_t device, std::int32_t count);

// The device table id in the lower, the missing start-up replies (tio::HandshakeReply bits) in
// the upper 16 bits.
std::uint32_t PackNotReady(std::int32_t device, std::uint16_t missing);
struct NotReady {
  std::int32_t device;
  std::uint16_t missing;
};
NotReady UnpackNotReady(std::uint32_t lParam);

struct UnpackedNotify {
  std::int32_t device;
  std::int32_t channel;
  std::int32_t value;
};
UnpackedNotify UnpackNotify(std::uint32_t lParam);
