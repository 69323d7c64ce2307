/*
 * Fills the unit table from network replies and asks found units who they are. Scan empties the
 * table and sends a probe; ScannerRead checks what comes back, and EnterFoundUnitLocked adds or
 * refreshes an entry, whose index goes to the event window as the unit's id. QueryIdentity and
 * IdentityAnswered then complete an entry through identityQueries. tableLock guards the table and
 * the lists that the Take methods hand out, and it is released before a message is posted.
 */
#include <algorithm>
#include <utility>

#include "platform/UdpDiscovery.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"

// The whole socket is bound to every interface, so the local address is not used.
void UnitTable::CreateScanner(const std::string&) {
  FreeScanner();
  if (scannerFactory) {
    scanner = scannerFactory();
  } else {
    scanner = std::make_unique<platform::UdpDiscovery>(kDiscoveryPort, kDiscoveryGroup);
  }
}

void UnitTable::FreeScanner() {
  if (!scanner) return;
  scanner->StopListening();
  scanner.reset();
}

void UnitTable::Scan() {
  if (!scanner) return;
  // A scan repeated while the socket still listens keeps the count of refused replies and the
  // noted flag; they start again with the next listening period.
  if (!scanner->Listening()) {
    std::lock_guard guard(tableLock);
    repliesBeyondLimit = 0;
    ignoredReplyNoted = false;
  }
  scanner->Activate([this](const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender) {
    ScannerRead(data, length, sender);
  });
  // Called without tableLock, because IdentityAnswered takes that lock.
  identityQueries.CancelAll();
  {
    // The entries go, so their connections go first: nothing could reach or close them later,
    // and their notifications would carry ids that name other entries.
    std::lock_guard guard(tableLock);
    slotUnits.clear();
    for (UnitEntry& entry : entries) {
      // Units that held a slot are remembered by address, so that EnterFoundUnitLocked admits them
      // even when the scan's limit is reached.
      if (entry.slot >= 0) slotUnits.push_back(entry.identity.ip);
      CloseEntryLocked(entry);
    }
    entries.clear();
    scanUnits.clear();
    ++tableGeneration;
  }
  if (!scanner->Listening()) return;
  // The probe goes out last, so that the replies to it meet the emptied table.
  scanner->SendProbe(BuildProbe());
}

void UnitTable::StopScanListening() {
  if (scanner) scanner->StopListening();
}

int UnitTable::RepliesBeyondLimit() const {
  std::lock_guard guard(tableLock);
  return repliesBeyondLimit;
}

std::vector<IgnoredReply> UnitTable::TakeIgnoredReplies() {
  std::lock_guard guard(tableLock);
  return std::exchange(ignoredReplies, {});
}

std::vector<FoundUnitIdentity> UnitTable::TakeIdentities() {
  std::lock_guard guard(tableLock);
  return std::exchange(identities, {});
}

void UnitTable::ScannerRead(const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender) {
  const CheckedReply reply = CheckReply(data, length, sender);
  if (reply.verdict == ReplyVerdict::NoReply) return;
  platform::WPARAM code = kUnitFound;
  int id = -1;
  {
    std::lock_guard guard(tableLock);
    if (reply.verdict != ReplyVerdict::Unit) {
      if (!NoteIgnoredLocked(reply, sender)) return;
      code = kReplyIgnored;
    } else {
      id = EnterFoundUnitLocked(reply.device);
      if (id < 0) return;
    }
  }
  platform::PostMessageW(eventWindow, kUnitMessage, code, id);
}

bool UnitTable::NoteIgnoredLocked(const CheckedReply& reply, const Ipv4Bytes& sender) {
  // One line per scan says that someone sends such replies; more would let them fill the log.
  if (ignoredReplyNoted) return false;
  ignoredReplyNoted = true;
  ignoredReplies.push_back({DottedAddress(sender), reply.device.ip, reply.verdict});
  return true;
}

// Returns the index to announce, or -1 when there is nothing new to tell. A second reply from a
// unit already in scanUnits still refreshes its entry but yields -1. Once scanUnits holds
// kScanUnitLimit addresses, a new one that had no slot is not entered, and each of its replies is
// counted.
int UnitTable::EnterFoundUnitLocked(const UnitIdentity& found) {
  auto among = [&](const std::vector<std::string>& addresses) {
    return std::any_of(addresses.begin(), addresses.end(), [&](const std::string& address) {
      return EqualsIgnoringAsciiCase(address, found.ip);
    });
  };
  const bool reported = among(scanUnits);
  if (!reported && scanUnits.size() >= kScanUnitLimit && !among(slotUnits)) {
    ++repliesBeyondLimit;
    return -1;
  }
  int matched = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (!EqualsIgnoringAsciiCase(entries[i].identity.ip, found.ip)) continue;
    entries[i].identity = found;
    matched = i;
  }
  if (reported) return -1;
  scanUnits.push_back(found.ip);
  if (matched >= 0) return matched;
  UnitEntry& entry = entries.emplace_back();
  entry.identity = found;
  entry.settings.inputs = -1;
  entry.settings.outputs = -1;
  entry.slot = -1;  // the controller gives it its slot when a slot has its address
  return static_cast<int>(entries.size()) - 1;
}

void UnitTable::QueryIdentity(int id) {
  IdentityRequest request;
  {
    std::lock_guard guard(tableLock);
    if (!IsValidId(id) || entries[id].identityAsked) return;
    entries[id].identityAsked = true;
    request = {id, tableGeneration, entries[id].identity.ip};
  }
  identityQueries.Ask(std::move(request));
}

void UnitTable::IdentityAnswered(const IdentityRequest& request, const IdentityAnswer& answer) {
  {
    std::lock_guard guard(tableLock);
    // An answer is dropped if a scan has replaced the table since the question: asked at
    // generation 4 and answered at 5, it could land on another unit with the same index.
    if (request.scan != tableGeneration || !IsValidId(request.id)) return;
    UnitEntry& entry = entries[request.id];
    // A slot that took the unit meanwhile has its link, which reads the settings itself.
    if (answer.outcome == IdentityOutcome::Answered && entry.link == nullptr) {
      entry.settings = answer.settings;
    }
    identities.push_back({entry.identity, answer});
  }
  platform::PostMessageW(eventWindow, kUnitMessage, kUnitIdentified, request.id);
}
