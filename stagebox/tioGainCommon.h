#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WindowMessages.h"

// What a Tio unit reported about itself over its control connection; its texts are kept as the
// log shows them (ShownPeerText).
struct TYI_SETTINGS {
  std::string id;
  std::int32_t inputs = 0;
  std::int32_t outputs = 0;
  std::int32_t xMaxGain = 0;
  std::int32_t yMaxGain = 0;
  std::int32_t xMaxHp = 0;
  std::int32_t yMaxHp = 0;
  std::int32_t xMax48 = 0;
  std::int32_t yMax48 = 0;
  std::string typeInfo;
  std::int32_t minGain = 0;
  std::int32_t maxGain = 0;
  std::int32_t gainStep = 0;
  bool hpOnOff = false;
  bool pp48 = false;
  std::string devName;
  bool master48 = false;
};

// How a unit was found; the texts it announced are kept as the log shows them (ShownPeerText).
struct TYI_Device_Data {
  std::string ip;
  std::string mac;
  std::string name;
  std::string Manu;
};

constexpr platform::UINT WM_YI_MESSAGE = platform::WM_APP + 0x34;

constexpr platform::WPARAM YI_PARAMS_COMPLETE = 1;
constexpr platform::WPARAM YI_NOTIFY_GAIN = 0x4000;
constexpr platform::WPARAM YI_NOTIFY_P48 = 0x4001;
constexpr platform::WPARAM YI_NOTIFY_HPF = 0x4002;
constexpr platform::WPARAM YI_NOTIFY_P48_MASTER = 0x4003;
constexpr platform::WPARAM YI_PARAM_COUNT = 0x5000;
constexpr platform::WPARAM YI_DEVICE_FOUND = 0x5001;
constexpr platform::WPARAM YI_DEVICE_PROBLEM = 0x5002;
// A link's connect succeeded and its start-up runs; lParam is the device table id.
constexpr platform::WPARAM YI_LINK_CONNECTED = 0x5003;
// A link failed again in an outage that YI_DEVICE_PROBLEM reported already; lParam is the id.
constexpr platform::WPARAM YI_LINK_DOWN = 0x5004;
// A connected unit was not ready within the start-up's limit; lParam: see PackNotReady.
constexpr platform::WPARAM YI_NOT_READY = 0x5005;
// A found unit told who it is, or could not: the device table's identities wait to be taken.
constexpr platform::WPARAM YI_UNIT_IDENTIFIED = 0x5006;
// A scan ignored a reply that is no unit's own: the device table's ignored replies wait.
constexpr platform::WPARAM YI_REPLY_IGNORED = 0x5007;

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
struct TNotReady {
  std::int32_t device;
  std::uint16_t missing;
};
TNotReady UnpackNotReady(std::uint32_t lParam);

struct TUnpackedNotify {
  std::int32_t device;
  std::int32_t channel;
  std::int32_t value;
};
TUnpackedNotify UnpackNotify(std::uint32_t lParam);

// Text on the Tio and discovery wires is 7-bit ASCII; in memory it is UTF-8.
// Every character above U+007F becomes "?".
std::string ToWireAscii(std::string_view utf8);
// The same, added to the end of ascii, so that a reused buffer allocates nothing.
void AppendWireAscii(std::string& ascii, std::string_view utf8);
// Every byte above 0x7F becomes U+FFFD.
std::string FromWireBytes(std::string_view bytes);

// Equal texts when ASCII letters are taken without regard to case; other bytes must match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
