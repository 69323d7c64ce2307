#include <algorithm>

#include "controller/Bridge.h"

// A stage PC whose network comes up after the bridge, or whose cable is pulled: the host's
// addresses are looked at again on a timer, as the system gives no signal for them here.
void Bridge::WatchAddresses() {
  const platform::AddressList found = environment.hostAddresses();
  const bool chosenStays = std::find(found.begin(), found.end(), localAddress) != found.end();
  if (!addressList.empty() && chosenStays) return;
  if (!addressList.empty()) AddressWent();
  // Another address that is there already is taken at once, as at start-up.
  if (!found.empty()) AddressCame(found);
}

// Chosen as start-up chooses, and the slots started as start-up starts them.
void Bridge::AddressCame(const platform::AddressList& found) {
  const std::string usedBefore = localAddress;
  addressList = found;
  FillAddressBox();
  log.Line("Local IP address " + localAddress + " found; starting the TIOs");
  if (localAddress != usedBefore) StopSlotLinks();
  ShowChosenAddress();
}

// A link keeps the local address it was started with: the slots' start makes new ones.
void Bridge::StopSlotLinks() {
  for (int s = 0; s < controller::kSlotCount; ++s) {
    const int id = units.IdOfAddress(slotTable[s].address);
    if (id >= 0) units.StopUnit(id);
  }
}

void Bridge::AddressWent() {
  log.Line("Local IP address " + localAddress + " is gone; waiting for a local address",
           platform::LogLevel::Warning);
  addressList.clear();
  addressIndex = -1;
  view.ShowAddressBox(false);
}
