#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stagebox/ReplyParser.h"

// A unit's bytes as they arrive, cut into lines for the parser; no socket, no thread.
class UnitReader {
 public:
  static constexpr std::size_t kMaxLineLength = 16384;

  explicit UnitReader(ReplyParser::Reported reported);

  // Lines end at LF, a CR before it dropped; a line begun stays until its end arrives. False
  // when a line passed kMaxLineLength bytes without a line feed: the link fails.
  bool Feed(std::string_view bytes);
  const ReplyParser& Parser() const { return parser; }

 private:
  ReplyParser parser;
  std::string partial;
};
