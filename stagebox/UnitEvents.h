#pragma once

#include <cstdint>
#include <string>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitIdentityQueries.h"
#include "stagebox/UnitInfo.h"

// One per link start, never reused in a run, so that a late event of a stopped link names no unit.
using LinkKey = std::uint64_t;
constexpr LinkKey kNoLink = 0;

struct LinkLoss {
  bool firstInOutage = true;  // the problem line is due; otherwise the box only turns red again
  bool retrying = false;      // the link tries again by itself
  std::string reason;         // why, in the problem line's words; empty when nobody knows
};

// What the units and discovery tell the bridge: called on the bridge's thread, in the order the
// network thread produced them.
class UnitEvents {
 public:
  virtual void LinkUp(LinkKey link) = 0;  // connected, the start-up lines written
  virtual void UnitReady(LinkKey link, const UnitSettings& reported) = 0;
  virtual void UnitLost(LinkKey link, const LinkLoss& loss) = 0;
  // The start-up did not complete in time; UnitLost follows.
  virtual void UnitNotReady(LinkKey link, std::uint16_t missingReplies) = 0;
  virtual void MasterPhantomChanged(LinkKey link, bool on) = 0;
  // A discovery reply that passed the datagram checks, or a forged one (its verdict says which).
  virtual void DiscoveryReply(const CheckedReply& reply) = 0;
  // What a found unit of no slot said when asked who it is.
  virtual void UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) = 0;

 protected:
  ~UnitEvents() = default;
};
