/*
 * Keeps the entries of the units in a vector whose index is the entry's id, so ids hold until
 * Clear empties it. Starts, stops and identity questions go out through LinkCommands; what the
 * links report comes back through LinkUp, Ready and Lost, with IdOfLink turning a key into an id.
 * Scan replies pass EnterReply and EnterFound, which refresh or add entries. Clear also advances a
 * generation number, by which Identified tells late answers from current ones.
 */
#include "stagebox/UnitTable.h"

#include <algorithm>
#include <utility>

#include "stagebox/WireText.h"

namespace {

bool Among(const std::vector<std::string>& addresses, const std::string& address) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const std::string& a) { return EqualsIgnoringAsciiCase(a, address); });
}

}  // namespace

std::string UnitInfoString(const UnitIdentity& found, const UnitSettings& settings,
                           const std::string& separator) {
  return found.ip + separator + settings.category + separator + found.name + separator +
         settings.deviceName + separator + settings.id + separator +
         "Inputs: " + std::to_string(settings.inputs) + separator +
         "Outputs: " + std::to_string(settings.outputs);
}

UnitTable::UnitTable(LinkCommands& linkCommands) : links(linkCommands) {}

UnitTable::~UnitTable() = default;

bool UnitTable::IsValidId(int id) const {
  return id >= 0 && id < static_cast<int>(entries.size());
}

LinkKey UnitTable::NewKey() {
  // Clear does not reset the counter, so a late event of a stopped link cannot match the key of a
  // newer one.
  return ++lastKey;
}

int UnitTable::IdOfAddress(const std::string& address) const {
  // StartUnit and EnterFound both search here before they append, which keeps one entry per
  // address.
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
    if (EqualsIgnoringAsciiCase(entries[static_cast<std::size_t>(i)].identity.ip, address)) {
      return i;
    }
  }
  return -1;
}

int UnitTable::IdOfLink(LinkKey key) const {
  // Entries without a link hold kNoLink, so a search for it would name the first of those.
  if (key == kNoLink) return -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (entries[static_cast<std::size_t>(i)].link == key) return i;
  }
  return -1;
}

int UnitTable::StartUnit(const std::string& address, int slot, const std::string& localAddress) {
  int id = IdOfAddress(address);
  if (id < 0) {
    entries.emplace_back().identity.ip = address;
    id = static_cast<int>(entries.size()) - 1;
  }
  // An entry has one slot: starting the same address for another slot overwrites the first.
  entries[static_cast<std::size_t>(id)].slot = slot;
  StartEntry(id, localAddress);
  return id;
}

bool UnitTable::StartEntry(int id, const std::string& localAddress) {
  if (!IsValidId(id)) return false;
  UnitEntry& entry = entries[static_cast<std::size_t>(id)];
  // An entry that has a link sends its old key again, which UnitLinks::Start takes as a repeat on
  // the open link; retrying then stays as it was.
  if (entry.link == kNoLink) {
    entry.link = NewKey();
    entry.retrying = true;  // connecting
  }
  links.StartLink(
      {entry.link, entry.identity.ip, localAddress, entry.settings, autoReconnect, linkTiming});
  return true;
}

void UnitTable::StopEntry(UnitEntry& entry) {
  if (entry.link == kNoLink) return;
  links.StopLink(entry.link);
  // From here IdOfLink no longer finds the key. Settings and slot stay, so the next start passes
  // on the last report.
  entry.link = kNoLink;
  entry.retrying = false;
}

void UnitTable::StopUnit(int id) {
  if (IsValidId(id)) StopEntry(entries[static_cast<std::size_t>(id)]);
}

int UnitTable::StopAll() {
  links.CancelIdentities();
  int stopped = 0;
  for (UnitEntry& entry : entries) {
    if (entry.link == kNoLink) continue;
    StopEntry(entry);
    ++stopped;
  }
  return stopped;
}

void UnitTable::Clear() {
  links.CancelIdentities();
  // The entries go, so their links go first: nothing could reach or stop them later.
  slotUnits.clear();
  for (UnitEntry& entry : entries) {
    // Saved before the entries go, because EnterFound lets these addresses in beyond the scan
    // limit. Units that were only found have slot -1 and are left out.
    if (entry.slot >= 0) slotUnits.push_back(entry.identity.ip);
    StopEntry(entry);
  }
  entries.clear();
  scanUnits.clear();
  // A question asked at generation 0 and answered at generation 1 is refused, even if its id names
  // an entry again.
  ++tableGeneration;
}

int UnitTable::SlotOfEntry(int id) const {
  return IsValidId(id) ? entries[static_cast<std::size_t>(id)].slot : -1;
}

const UnitEntry* UnitTable::Entry(int id) const {
  // The pointer holds only until an entry is added or the table is cleared, since the vector may
  // move its elements.
  return IsValidId(id) ? &entries[static_cast<std::size_t>(id)] : nullptr;
}

int UnitTable::EntryCount() const {
  return static_cast<int>(entries.size());
}

int UnitTable::ConnectedCount() const {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const UnitEntry& entry) {
    // The key is given out when connecting begins, so a key alone does not mean that the link is
    // up.
    return entry.link != kNoLink && !entry.retrying;
  }));
}

std::string UnitTable::InfoText(int id, const std::string& separator) const {
  if (!IsValidId(id)) return "Invalid ID: " + std::to_string(id);
  const UnitEntry& entry = entries[static_cast<std::size_t>(id)];
  return UnitInfoString(entry.identity, entry.settings, separator);
}

bool UnitTable::LinkTriesToConnect(int id) const {
  return IsValidId(id) && entries[static_cast<std::size_t>(id)].link != kNoLink &&
         entries[static_cast<std::size_t>(id)].retrying;
}

void UnitTable::SetAutoReconnect(bool on) {
  autoReconnect = on;
}

void UnitTable::SetLinkTiming(LinkTiming timing) {
  linkTiming = timing;
}

void UnitTable::LinkUp(int id) {
  if (IsValidId(id)) entries[static_cast<std::size_t>(id)].retrying = false;
}

void UnitTable::Ready(int id, const UnitSettings& reported) {
  if (!IsValidId(id)) return;
  UnitEntry& entry = entries[static_cast<std::size_t>(id)];
  entry.settings = reported;
  entry.retrying = false;
}

void UnitTable::Lost(int id, const LinkLoss& loss) {
  if (!IsValidId(id)) return;
  UnitEntry& entry = entries[static_cast<std::size_t>(id)];
  // While the link retries, its key stays, so that a later LinkUp still finds this entry.
  entry.retrying = loss.retrying;
  // A link that does not retry has let itself go.
  if (!loss.retrying) entry.link = kNoLink;
}

void UnitTable::BeginScan() {
  // The list of units already taken is not touched here; Clear empties it.
  repliesBeyondLimit = 0;
  ignoredReplyNoted = false;
}

int UnitTable::EnterReply(const CheckedReply& reply) {
  if (reply.verdict == ReplyVerdict::Unit) return EnterFound(reply.device);
  // Returns before the note below, so that this verdict does not use up the scan's one line.
  if (reply.verdict == ReplyVerdict::NoReply) return -1;
  // One line per scan says that someone sends such replies; more would let them fill the log.
  if (!ignoredReplyNoted) {
    ignoredReplyNoted = true;
    ignoredReplies.push_back({reply.sender, reply.device.ip, reply.verdict});
  }
  return -1;
}

int UnitTable::EnterFound(const UnitIdentity& found) {
  const bool reported = Among(scanUnits, found.ip);
  // With 64 units taken, a new address that was no slot's is counted and refused before any entry
  // is touched. The count is of replies, so the same unit replying twice adds two.
  if (!reported && scanUnits.size() >= kScanUnitLimit && !Among(slotUnits, found.ip)) {
    ++repliesBeyondLimit;
    return -1;
  }
  const int matched = IdOfAddress(found.ip);
  // Only the identity is replaced; link, slot and settings stay. This happens for repeated replies
  // too, which then return -1.
  if (matched >= 0) entries[static_cast<std::size_t>(matched)].identity = found;
  if (reported) return -1;
  scanUnits.push_back(found.ip);
  // An entry that a slot has started since the table was emptied is reported under its own id, not
  // entered twice.
  if (matched >= 0) return matched;
  UnitEntry& entry = entries.emplace_back();
  entry.identity = found;
  // Marks the ports as unknown until Ready or Identified brings the unit's settings.
  entry.settings.inputs = -1;
  entry.settings.outputs = -1;
  entry.slot = -1;  // the bridge gives it its slot when a slot has its address
  return static_cast<int>(entries.size()) - 1;
}

int UnitTable::RepliesBeyondLimit() const {
  return repliesBeyondLimit;
}

std::vector<IgnoredReply> UnitTable::TakeIgnoredReplies() {
  // Hands the list over and leaves it empty, so each reply is taken once.
  return std::exchange(ignoredReplies, {});
}

void UnitTable::QueryIdentity(int id) {
  if (!IsValidId(id)) return;
  UnitEntry& entry = entries[static_cast<std::size_t>(id)];
  if (entry.identityAsked) return;
  // Set before the answer is known, so a question that fails is not repeated for this entry.
  entry.identityAsked = true;
  links.AskIdentity({id, tableGeneration, entry.identity.ip});
}

std::optional<FoundUnitIdentity> UnitTable::Identified(const IdentityRequest& request,
                                                       const IdentityAnswer& answer) {
  // The id alone is not enough: after a new scan the same index may belong to another unit.
  if (request.scan != tableGeneration || !IsValidId(request.id)) return std::nullopt;
  UnitEntry& entry = entries[static_cast<std::size_t>(request.id)];
  // A slot that took the unit meanwhile has its link, which reads the settings itself.
  if (answer.outcome == IdentityOutcome::Answered && entry.link == kNoLink) {
    entry.settings = answer.settings;
  }
  // Returned for failed answers too, so that the caller can log the outcome; the settings are then
  // unchanged.
  return FoundUnitIdentity{entry.identity, answer};
}
