#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stagebox/tioGainCommon.h"

constexpr std::uint16_t kDiscoveryPort = 54330;
constexpr const char* kDiscoveryGroup = "239.192.0.64";
// The service a probe asks for and a unit's reply names.
constexpr std::string_view kDiscoveryService = "_ypa-scp";

// The 41-byte probe that asks every Tio unit on the network to answer.
std::vector<std::uint8_t> BuildProbe();

// The unit described by a reply datagram; empty when the datagram is no unit's reply (a probe,
// another service, too short). Reads nothing beyond `length`.
std::optional<TYI_Device_Data> ParseReply(const std::uint8_t* data, std::size_t length);
