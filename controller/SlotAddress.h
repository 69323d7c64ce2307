#pragma once

#include <string>

namespace controller {

enum class SlotAddressKind {
  TooShort,  // fewer than 7 characters: names no unit (an empty slot among them)
  NotIPv4,   // long enough, but no dotted IPv4 address: a name, a port, a blank, a part above 255
  Unit,      // a dotted IPv4 address, as a unit is reached at
};

// Four decimal parts 0 to 255 without leading zeros, nothing else: the system's own reading
// would take "010" as 8 and reach another unit.
bool IsDottedIPv4(const std::string& text);

SlotAddressKind KindOfSlotAddress(const std::string& text);

// "TIO 2: 'localhost' is not an IPv4 address"; slot is 0 to 3.
std::string NotIPv4Text(int slot, const std::string& text);

}  // namespace controller
