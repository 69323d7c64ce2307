// Feeds a Tio unit's reply grammar with lines cut from the input, as the reader thread would
// after each ReadLn, and reads every line with both number readers too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stagebox/ReplyParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t notifications = 0;
  // The first byte picks the table id, so that the packing sees ids beyond its 8 bits too.
  const std::int32_t id = input.empty() ? 0 : static_cast<std::uint8_t>(input.front()) * 2 - 2;
  ReplyParser parser(id, [&](platform::WPARAM, std::uint32_t) { ++notifications; });
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    StrictNumber(line);
    LenientNumber(line);
    parser.HandleLine(line);
  }
  return 0;
}
