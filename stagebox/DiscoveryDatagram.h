#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stagebox/UnitInfo.h"
#include "stagebox/WireText.h"

constexpr std::uint16_t kDiscoveryPort = 54330;
constexpr const char* kDiscoveryGroup = "239.192.0.64";
// The service a probe asks for and a unit's reply names.
constexpr std::string_view kDiscoveryService = "_ypa-scp";

// What a unit tells a prober about itself. Texts are UTF-8; on the wire they are ASCII.
struct DiscoveryIdentity {
  std::string ip;  // dotted IPv4, carried inside the reply
  std::array<std::uint8_t, 6> mac{};
  std::string manufacturer;
  std::string name;
  std::optional<std::string> secondName;  // sent as a part of its own, shown after a blank
};

// The 41-byte probe that asks every Tio unit on the network to answer.
std::vector<std::uint8_t> BuildProbe();

// Whether a datagram is a discovery probe: a request (byte 6 is 0) for the discovery service.
bool IsDiscoveryProbe(const std::uint8_t* data, std::size_t length);

// The reply datagram announcing `identity`; each text is cut at 255 bytes. Throws
// std::invalid_argument when `identity.ip` is no dotted IPv4 address.
std::vector<std::uint8_t> BuildDiscoveryReply(const DiscoveryIdentity& identity);

// The unit described by a reply datagram; empty when the datagram is no unit's reply (a probe,
// another service, too short). Reads nothing beyond `length`.
std::optional<UnitIdentity> ParseReply(const std::uint8_t* data, std::size_t length);

// An IPv4 address as it travels, most significant part first.
using Ipv4Bytes = std::array<std::uint8_t, 4>;

std::string DottedAddress(const Ipv4Bytes& address);

// An address a unit can have and a control connection can go to: not loopback (127/8), 0.0.0.0,
// the limited broadcast address or multicast (224/4).
bool IsUnitAddress(const Ipv4Bytes& address);

enum class ReplyVerdict {
  Unit,           // a unit's reply, naming the address it came from
  NoReply,        // no unit's reply at all: a probe, another service, too short
  OtherSender,    // a reply that names another address than its sender's
  NoUnitAddress,  // a reply from its own address, which no unit can have
};

struct CheckedReply {
  ReplyVerdict verdict = ReplyVerdict::NoReply;
  // As the reply describes it; for a forged reply, device.ip is the address it names.
  UnitIdentity device;
  std::string sender;  // dotted, as the datagram came
};

// A reply counts only as its sender's own: whoever sends a datagram can write any address into
// it, and a connection follows the address.
CheckedReply CheckReply(const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender);
