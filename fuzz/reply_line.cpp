// Feeds a Tio unit's reader with the input as the bytes of one connection, and reads every line
// with both number readers too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stagebox/ReplyParser.h"
#include "stagebox/UnitReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t reports = 0;
  UnitReader reader([&](const ParsedReply&) { ++reports; });
  // The first byte cuts the input into two arrivals, so that a line split across them is read.
  const std::size_t cut = input.empty() ? 0 : static_cast<std::uint8_t>(input.front()) % size;
  if (reader.Feed(input.substr(0, cut))) reader.Feed(input.substr(cut));
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    StrictNumber(line);
    LenientNumber(line);
  }
  return 0;
}
