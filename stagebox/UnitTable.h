#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/LinkLifecycle.h"
#include "stagebox/UnitEvents.h"
#include "stagebox/UnitIdentityQueries.h"
#include "stagebox/UnitLinks.h"

// One entry of the device table.
struct UnitEntry {
  UnitIdentity identity;
  UnitSettings settings;  // the last report; inputs -1 for a unit only found
  int slot = 0;
  LinkKey link = kNoLink;
  bool retrying = false;       // not connected, and the link tries by itself
  bool identityAsked = false;  // discovery asked the unit who it is
};

// The unit's description line: address, category, found name, device name, id and ports,
// separated by separator.
std::string UnitInfoString(const UnitIdentity& found, const UnitSettings& settings,
                           const std::string& separator);

// A reply that a scan did not take as a unit's.
struct IgnoredReply {
  std::string sender;
  std::string named;  // the address the reply names
  ReplyVerdict verdict;
};

// What a found unit said when asked who it is.
struct FoundUnitIdentity {
  UnitIdentity found;
  IdentityAnswer answer;
};

// What the table asks of the network side.
class LinkCommands {
 public:
  virtual void StartLink(const LinkStart& start) = 0;
  virtual void StopLink(LinkKey key) = 0;
  virtual void AskIdentity(const IdentityRequest& request) = 0;
  virtual void CancelIdentities() = 0;

 protected:
  ~LinkCommands() = default;
};

// The device table: one entry per Tio unit that a slot started or discovery found, each with at
// most one control connection, named by its LinkKey. Lives on the bridge's thread; no socket.
class UnitTable {
 public:
  explicit UnitTable(LinkCommands& links);
  ~UnitTable();
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  int StartUnit(const std::string& address, int slot, const std::string& localAddress);
  bool StartEntry(int id, const std::string& localAddress);
  void StopUnit(int id);
  // Returns how many links it stopped.
  int StopAll();
  // A scan: every link stopped, the identity queries cancelled, the table emptied.
  void Clear();
  // The entry for an address, compared as text without regard to ASCII case; -1 when none.
  int IdOfAddress(const std::string& address) const;
  // -1: a stopped link's late event.
  int IdOfLink(LinkKey key) const;
  int SlotOfEntry(int id) const;
  // Null for an id that names no entry.
  const UnitEntry* Entry(int id) const;
  int EntryCount() const;
  // The entries whose link is up.
  int ConnectedCount() const;
  // "Invalid ID: n" for an id that names no entry.
  std::string InfoText(int id, const std::string& separator) const;
  // The entry's link is not connected but tries to be; false for an entry without a link.
  bool LinkTriesToConnect(int id) const;
  // On: a link that fails tries again by itself; off: a problem releases the link and the unit
  // waits for the next start. Applies to links started later.
  void SetAutoReconnect(bool on);
  void SetLinkTiming(LinkTiming timing);

  // Event bookkeeping, called by the bridge before it acts on the event.
  void LinkUp(int id);
  void Ready(int id, const UnitSettings& reported);
  // Without reconnect the entry keeps no link.
  void Lost(int id, const LinkLoss& loss);

  // Discovery. A scan takes at most kScanUnitLimit units besides those the table served for slots
  // before it; each is reported once, and a unit that replies again only refreshes its entry.
  static constexpr std::size_t kScanUnitLimit = 64;
  // The scan's listening begins: the counts below start afresh.
  void BeginScan();
  // A checked reply: the id of the entry to report as found, or -1 when it reports nothing (a
  // forged reply, a unit reported in this scan already, a unit beyond the limit).
  int EnterReply(const CheckedReply& reply);
  // A unit's reply: the matched entry's id, or the new one's; -1 as EnterReply.
  int EnterFound(const UnitIdentity& found);
  // The replies of units beyond the limit since the scan's listening began.
  int RepliesBeyondLimit() const;
  // The first reply of the scan that named another address than its sender's, or no unit's
  // address.
  std::vector<IgnoredReply> TakeIgnoredReplies();
  // Asks a found unit who it is, on a connection of its own; once per entry.
  void QueryIdentity(int id);
  // An answer to QueryIdentity: what to log, or nothing when a scan emptied the table since.
  std::optional<FoundUnitIdentity> Identified(const IdentityRequest& request,
                                              const IdentityAnswer& answer);

 private:
  bool IsValidId(int id) const;
  void StopEntry(UnitEntry& entry);
  LinkKey NewKey();

  LinkCommands& links;
  std::vector<UnitEntry> entries;
  bool autoReconnect = false;
  LinkTiming linkTiming;
  LinkKey lastKey = kNoLink;
  // Counts the times the table was emptied, so that a late answer knows its entry is gone.
  std::uint64_t tableGeneration = 0;
  // The addresses of the units the scan took since the table was emptied, and of those that
  // were slots' units then, which no flood of replies keeps out.
  std::vector<std::string> scanUnits;
  std::vector<std::string> slotUnits;
  int repliesBeyondLimit = 0;
  bool ignoredReplyNoted = false;
  std::vector<IgnoredReply> ignoredReplies;
};
