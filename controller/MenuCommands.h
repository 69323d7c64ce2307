#pragma once

#include <array>
#include <string>

#include "controller/ChannelBank.h"

namespace controller {

// The caption of a slot's item in the popup menu: its number and the unit's address, if any.
std::string SlotMenuCaption(int slot, const std::array<std::string, kSlotCount>& addresses);

}  // namespace controller
