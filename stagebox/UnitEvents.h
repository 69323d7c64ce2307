#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitChannels.h"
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
  // Channels whose value at the unit, or its agreement with what was asked, changed.
  virtual void ChannelsAtUnit(LinkKey link, const std::vector<ChannelReport>& channels) = 0;
  // What the unit refused, changed by itself or said, and what the link did about it.
  virtual void UnitNotes(LinkKey link, const std::vector<UnitNote>& notes) = 0;
  // A discovery reply that passed the datagram checks, or a forged one (its verdict says which).
  virtual void DiscoveryReply(const CheckedReply& reply) = 0;
  // What a found unit of no slot said when asked who it is.
  virtual void UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) = 0;

 protected:
  ~UnitEvents() = default;
};
