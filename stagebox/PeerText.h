#pragma once

#include <string>
#include <string_view>

// A text that a peer sent, as the log and the window show it: each byte below 0x20, 0x7F, each
// byte of a C1 control character and each byte that is no part of a valid UTF-8 character as
// \xHH, and a backslash as \\, so that no peer can steer a terminal or cut a line short and what
// is shown reads back as what was sent. Everything else stays as it is.
std::string ShownPeerText(std::string_view text);
