/*
 * Converts text between UTF-8 and the 7-bit ASCII of the wire, and compares texts without regard
 * to ASCII case.
 */
#include "stagebox/WireText.h"

#include <algorithm>

void AppendWireAscii(std::string& ascii, std::string_view utf8) {
  // The bytes C3 A9 of one accented letter give a single question mark: C3 is a lead byte, A9 a
  // continuation byte.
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
      text += "\xEF\xBF\xBD";
    }
  }
  return text;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // Texts of different length are unequal, since both ends are given.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}
