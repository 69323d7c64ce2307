#pragma once

#include <string>
#include <string_view>

// Text on the Tio and discovery wires is 7-bit ASCII; in memory it is UTF-8.
// Every character above U+007F becomes "?".
std::string ToWireAscii(std::string_view utf8);

// The same, added to the end of ascii, so that a reused buffer allocates nothing.
void AppendWireAscii(std::string& ascii, std::string_view utf8);

// Every byte above 0x7F becomes U+FFFD.
std::string FromWireBytes(std::string_view bytes);

// Equal texts when ASCII letters are taken without regard to case; other bytes must match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
