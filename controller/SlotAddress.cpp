#include "controller/SlotAddress.h"

#include <cstddef>

namespace controller {
namespace {

// "1.2.3.4": anything shorter names no unit, and is rejected without a further look.
constexpr std::size_t kShortestUnitAddress = 7;
constexpr int kParts = 4;
constexpr int kHighestPart = 255;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one part from `at` on; false when there is none or it is out of range.
bool ReadPart(const std::string& text, std::size_t& at) {
  const std::size_t first = at;
  int value = 0;
  while (at < text.size() && IsDigit(text[at]) && at - first < 3) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  const std::size_t length = at - first;
  if (length == 0 || (length > 1 && text[first] == '0')) return false;
  return value <= kHighestPart && (at == text.size() || !IsDigit(text[at]));
}

}  // namespace

bool IsDottedIPv4(const std::string& text) {
  std::size_t at = 0;
  for (int part = 0; part < kParts; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    if (!ReadPart(text, at)) return false;
  }
  return at == text.size();
}

SlotAddressKind KindOfSlotAddress(const std::string& text) {
  if (text.size() < kShortestUnitAddress) return SlotAddressKind::TooShort;
  return IsDottedIPv4(text) ? SlotAddressKind::Unit : SlotAddressKind::NotIPv4;
}

std::string NotIPv4Text(int slot, const std::string& text) {
  return "TIO " + std::to_string(slot + 1) + ": '" + text + "' is not an IPv4 address";
}

}  // namespace controller
