/*
 * Packs unit, channel, count and value numbers into the 32 bits of a message parameter and takes
 * them apart again, and converts and compares text for the wire. The functions share no state.
 */
#include "stagebox/tioGainCommon.h"

#include <algorithm>

namespace {

bool Fits(std::int32_t value, std::int32_t max) {
  return value >= 0 && value <= max;
}

}  // namespace

std::optional<std::uint32_t> PackNotify(std::int32_t device, std::int32_t channel,
                                        std::int32_t value) {
  if (!Fits(device, 255) || !Fits(channel, 255) || !Fits(value, 65535)) return std::nullopt;
  // Value 300 for device 2, channel 5 gives 0x012C0205, which UnpackNotify splits again. The
  // largest fields fill 32 bits exactly, so the sum cannot overflow.
  return static_cast<std::uint32_t>(value) * 65536u + static_cast<std::uint32_t>(device) * 256u +
         static_cast<std::uint32_t>(channel);
}

std::optional<std::uint32_t> PackParamCount(std::int32_t device, std::int32_t count) {
  if (!Fits(device, 65535) || !Fits(count, 65535)) return std::nullopt;
  return static_cast<std::uint32_t>(device) * 65536u + static_cast<std::uint32_t>(count);
}

std::uint32_t PackNotReady(std::int32_t device, std::uint16_t missing) {
  // Widened before the shift, because a 16-bit value would be promoted to a signed int. Device 3
  // with missing 0x0005 gives 0x00050003; of a device number beyond 16 bits the lower 16 remain.
  return static_cast<std::uint32_t>(missing) << 16 | (static_cast<std::uint32_t>(device) & 0xFFFF);
}

TNotReady UnpackNotReady(std::uint32_t lParam) {
  return {static_cast<std::int32_t>(lParam & 0xFFFF), static_cast<std::uint16_t>(lParam >> 16)};
}

TUnpackedNotify UnpackNotify(std::uint32_t lParam) {
  return {static_cast<std::int32_t>((lParam >> 8) & 0xFF), static_cast<std::int32_t>(lParam & 0xFF),
          static_cast<std::int32_t>(lParam >> 16)};
}

void AppendWireAscii(std::string& ascii, std::string_view utf8) {
  for (unsigned char c : utf8) {
    if (c < 0x80) {
      ascii.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      ascii.push_back('?');  // a lead byte starts one character; continuation bytes add nothing
    }
  }
}

std::string ToWireAscii(std::string_view utf8) {
  std::string ascii;
  // The result is never longer than the input, so one reservation is enough.
  ascii.reserve(utf8.size());
  AppendWireAscii(ascii, utf8);
  return ascii;
}

std::string FromWireBytes(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      // U+FFFD takes three bytes in UTF-8, so the text can outgrow the reserved size.
      text += "\xEF\xBF\xBD";
    }
  }
  return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // Bytes outside A to Z pass through lower unchanged, and texts of different length are unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}
