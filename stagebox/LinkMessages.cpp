/*
 * Packs two or three small numbers into a message's 32-bit lParam and takes them apart again, so
 * each unpacking function must mirror the layout of its packing one.
 */
#include "stagebox/LinkMessages.h"

#include <algorithm>

namespace {

bool Fits(std::int32_t value, std::int32_t max) {
  return value >= 0 && value <= max;
}

}  // namespace

std::optional<std::uint32_t> PackNotify(std::int32_t device, std::int32_t channel,
                                        std::int32_t value) {
  if (!Fits(device, 255) || !Fits(channel, 255) || !Fits(value, 65535)) return std::nullopt;
  // Unsigned arithmetic lets values above 32767 reach the top bit: value 300, device 2 and channel
  // 5 give 19660800 + 512 + 5 = 19661317.
  return static_cast<std::uint32_t>(value) * 65536u + static_cast<std::uint32_t>(device) * 256u +
         static_cast<std::uint32_t>(channel);
}

std::optional<std::uint32_t> PackParamCount(std::int32_t device, std::int32_t count) {
  if (!Fits(device, 65535) || !Fits(count, 65535)) return std::nullopt;
  return static_cast<std::uint32_t>(device) * 65536u + static_cast<std::uint32_t>(count);
}

std::uint32_t PackNotReady(std::int32_t device, std::uint16_t missing) {
  // This one cannot refuse: an id above 65535 loses its upper bits, so 65537 arrives as 1.
  return static_cast<std::uint32_t>(missing) << 16 | (static_cast<std::uint32_t>(device) & 0xFFFF);
}

NotReady UnpackNotReady(std::uint32_t lParam) {
  return {static_cast<std::int32_t>(lParam & 0xFFFF), static_cast<std::uint16_t>(lParam >> 16)};
}

UnpackedNotify UnpackNotify(std::uint32_t lParam) {
  return {static_cast<std::int32_t>((lParam >> 8) & 0xFF), static_cast<std::int32_t>(lParam & 0xFF),
          static_cast<std::int32_t>(lParam >> 16)};
}
