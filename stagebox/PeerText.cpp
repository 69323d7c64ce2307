/*
 * Walks the text from front to back and builds a printable copy. ASCII bytes are judged one at a
 * time; from 0x80 on, CharacterLength decides whether a whole character starts there, and
 * IsC1Control whether it must be escaped all the same. Each pass removes at least one byte, so the
 * loop ends on any input.
 */
#include "stagebox/PeerText.h"

#include <cstddef>
#include <cstdint>

namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  shown += "\\x";
  shown += kDigits[byte >> 4];
  shown += kDigits[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at the start of text, or 0 when there is none there:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t CharacterLength(std::string_view text) {
  // Needs a text that is not empty, since the lead byte is read unchecked.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t lowestSecond = 0x80;
  std::uint32_t highestSecond = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte settles what the lead leaves open: E0 80 would be overlong, ED A0 a
    // surrogate.
    if (lead == 0xE0) lowestSecond = 0xA0;
    if (lead == 0xED) highestSecond = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowestSecond = 0x90;
    if (lead == 0xF4) highestSecond = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a character cut off at the end is never read past.
  if (text.size() < length || byte(1) < lowestSecond || byte(1) > highestSecond) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

// U+0080 to U+009F: terminals take some of them for the start of a control sequence.
bool IsC1Control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2 &&
         static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::string ShownPeerText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        AppendEscaped(shown, byte);
      } else if (byte == '\\') {
        shown += "\\\\";
      } else {
        shown += static_cast<char>(byte);
      }
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = CharacterLength(text);
    // A bad lead gives up only itself, so the next byte is judged afresh: E2 41 becomes \xe2A.
    const std::string_view character = text.substr(0, length == 0 ? 1 : length);
    if (length == 0 || IsC1Control(character)) {
      for (unsigned char b : character) AppendEscaped(shown, b);
    } else {
      shown += character;
    }
    text.remove_prefix(character.size());
  }
  return shown;
}
