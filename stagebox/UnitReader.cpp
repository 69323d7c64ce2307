/*
 * Joins arriving bytes into whole lines for the parser, keeping an unfinished line between calls.
 */
#include "stagebox/UnitReader.h"

UnitReader::UnitReader(ReplyParser::Reported reported) : parser(std::move(reported)) {}

bool UnitReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial.append(bytes);
      return partial.size() <= kMaxLineLength + 1;  // room for the CR that may end it
    }
    // Completes what earlier calls left: "ab", then "c" and a line feed, reach the parser as
    // "abc".
    partial.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    if (!partial.empty() && partial.back() == '\r') partial.pop_back();
    if (partial.size() > kMaxLineLength) return false;
    parser.HandleLine(partial);
    partial.clear();
  }
  return true;
}
