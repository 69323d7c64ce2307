/*
 * Checks how text received from a unit is made showable: control characters and bytes that form no
 * valid UTF-8 appear as \x escapes, a backslash is doubled, and other characters pass unchanged.
 * Each row goes through ShownPeerText by itself, so the order of rows does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "stagebox/PeerText.h"

namespace {

TEST(PeerText, ControlsBackslashesAndBytesThatAreNoUtf8AreShownEscaped) {
  struct Case {
    const char* what;
    std::string sent;
    std::string shown;
  };
  // Doubling the backslash keeps a sent "\x1b" text distinct from a real escape byte. C2 9B is
  // well-formed UTF-8 for a C1 control, yet both its bytes are escaped; in the cut character E2 82
  // z the two bytes are escaped and the z stays.
  const Case cases[] = {
      {"plain text", "Stage Left 1608-D", "Stage Left 1608-D"},
      {"empty", "", ""},
      {"colour", "\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
      {"window title", "\x1b]0;owned\x07", R"(\x1b]0;owned\x07)"},
      {"NUL inside", std::string("a\0b", 3), R"(a\x00b)"},
      {"line ends and tab", "a\r\nb\tc", R"(a\x0d\x0ab\x09c)"},
      {"DEL", "a\x7f", R"(a\x7f)"},
      {"backslash", R"(C:\dir)", R"(C:\\dir)"},
      {"an escape's text is not an escape", R"(\x1b)", R"(\\x1b)"},
      {"UTF-8 stays", "B\xC3\xBChne \xE2\x82\xAC \xF0\x9F\x8E\xA4",
       "B\xC3\xBChne \xE2\x82\xAC \xF0\x9F\x8E\xA4"},
      {"replacement character stays", "a\xEF\xBF\xBD-b", "a\xEF\xBF\xBD-b"},
      {"C1 control", "a\xC2\x9B[31m", R"(a\xc2\x9b[31m)"},
      {"lone continuation byte", "a\x80z", R"(a\x80z)"},
      {"lead byte at the end", "a\xC3", R"(a\xc3)"},
      {"cut three-byte character", "\xE2\x82z", R"(\xe2\x82z)"},
      {"overlong slash", "\xC0\xAF", R"(\xc0\xaf)"},
      {"surrogate", "\xED\xA0\x80", R"(\xed\xa0\x80)"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
      {"0xFF", "\xFF", R"(\xff)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownPeerText(c.sent), c.shown);
  }
}

}  // namespace
