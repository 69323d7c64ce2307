/*
 * Finds units on the network and enters them in the manager's table. DoScan starts listening,
 * closes the links, empties aMD and sends the probe; a reply then runs through ScannerRead, which
 * enters the unit or notes that the reply was ignored, and posts a message to the window.
 * QueryIdentity asks a found unit for more, and IdentityAnswered stores and announces the result.
 * The table is shared with the rest of the manager, so changes to it are made under tableLock and
 * announced after its release.
 */
#include <algorithm>
#include <utility>

#include "platform/UdpDiscoverySocket.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/YI_Manager.h"

// The whole socket is bound to every interface, so the local address is not used.
void TYI_Manager::CreateScanner(const std::string&) {
  // The old scanner is stopped and destroyed before another one takes its place.
  FreeScanner();
  if (scannerFactory) {
    hScanner = scannerFactory();
  } else {
    hScanner = std::make_unique<platform::UdpDiscoverySocket>(kDiscoveryPort, kDiscoveryGroup);
  }
}

void TYI_Manager::FreeScanner() {
  if (!hScanner) return;
  hScanner->StopListening();
  hScanner.reset();
}

void TYI_Manager::DoScan() {
  if (!hScanner) return;
  // Reset before Activate, so that a reply arriving at once is counted for this scan.
  if (!hScanner->Listening()) {
    std::lock_guard guard(tableLock);
    repliesBeyondLimit = 0;
    ignoredReplyNoted = false;
  }
  hScanner->Activate([this](const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender) {
    ScannerRead(data, length, sender);
  });
  identityQueries.CancelAll();
  {
    // The entries go, so their connections go first: nothing could reach or close them later,
    // and their notifications would carry ids that name other entries.
    std::lock_guard guard(tableLock);
    slotUnits.clear();
    for (TYI_Managed_Device& entry : aMD) {
      // An entry with a slot leaves its address behind, which lets the unit back in when the
      // scan's limit is already reached.
      if (entry.tioDevice >= 0) slotUnits.push_back(entry.DeviceParam.ip);
      CloseEntryLocked(entry);
    }
    aMD.clear();
    scanUnits.clear();
    // Outdates identity questions already asked, whose ids pointed into the old table.
    ++tableGeneration;
  }
  if (!hScanner->Listening()) return;
  hScanner->SendProbe(BuildProbe());
}

void TYI_Manager::StopScanListening() {
  if (hScanner) hScanner->StopListening();
}

int TYI_Manager::RepliesBeyondLimit() const {
  std::lock_guard guard(tableLock);
  return repliesBeyondLimit;
}

std::vector<IgnoredReply> TYI_Manager::TakeIgnoredReplies() {
  std::lock_guard guard(tableLock);
  // The exchange empties the list under the lock, so a note is handed out once.
  return std::exchange(ignoredReplies, {});
}

std::vector<FoundUnitIdentity> TYI_Manager::TakeIdentities() {
  std::lock_guard guard(tableLock);
  return std::exchange(identities, {});
}

void TYI_Manager::ScannerRead(const std::uint8_t* data, std::size_t length,
                              const Ipv4Bytes& sender) {
  const CheckedReply reply = CheckReply(data, length, sender);
  if (reply.verdict == ReplyVerdict::NoReply) return;
  platform::WPARAM code = YI_DEVICE_FOUND;
  // An ignored reply has no entry, so its message carries -1.
  int id = -1;
  {
    std::lock_guard guard(tableLock);
    if (reply.verdict != ReplyVerdict::Unit) {
      if (!NoteIgnoredLocked(reply, sender)) return;
      code = YI_REPLY_IGNORED;
    } else {
      id = EnterFoundUnitLocked(reply.device);
      if (id < 0) return;
    }
  }
  platform::PostMessageW(meHandle, WM_YI_MESSAGE, code, id);
}

bool TYI_Manager::NoteIgnoredLocked(const CheckedReply& reply, const Ipv4Bytes& sender) {
  // One line per scan says that someone sends such replies; more would let them fill the log.
  if (ignoredReplyNoted) return false;
  ignoredReplyNoted = true;
  ignoredReplies.push_back({DottedAddress(sender), reply.device.ip, reply.verdict});
  return true;
}

// Announces a unit once per scan: the first reply from a new address adds, say, entry 0 and
// returns 0; the second updates that entry and returns -1. An address that StartYI entered before
// its reply came is matched instead of added, and its existing index is returned.
int TYI_Manager::EnterFoundUnitLocked(const TYI_Device_Data& found) {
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
  for (int i = 0; i < static_cast<int>(aMD.size()); ++i) {
    if (!EqualsIgnoringAsciiCase(aMD[i].DeviceParam.ip, found.ip)) continue;
    aMD[i].DeviceParam = found;
    matched = i;
  }
  if (reported) return -1;
  scanUnits.push_back(found.ip);
  if (matched >= 0) return matched;
  TYI_Managed_Device& entry = aMD.emplace_back();
  entry.DeviceParam = found;
  // Marks the counts as not yet read; SetChannel refuses every channel until real ones arrive.
  entry.DeviceSettings.inputs = -1;
  entry.DeviceSettings.outputs = -1;
  entry.tioDevice = -1;  // the controller gives it its slot when a slot has its address
  return static_cast<int>(aMD.size()) - 1;
}

void TYI_Manager::QueryIdentity(int id) {
  IdentityRequest request;
  {
    std::lock_guard guard(tableLock);
    // An entry is asked once; a scan makes new entries, which can be asked again.
    if (!IsValidId(id) || aMD[id].identityAsked) return;
    aMD[id].identityAsked = true;
    request = {id, tableGeneration, aMD[id].DeviceParam.ip};
  }
  identityQueries.Ask(std::move(request));
}

void TYI_Manager::IdentityAnswered(const IdentityRequest& request, const IdentityAnswer& answer) {
  {
    std::lock_guard guard(tableLock);
    if (request.scan != tableGeneration || !IsValidId(request.id)) return;
    TYI_Managed_Device& entry = aMD[request.id];
    // A slot that took the unit meanwhile has its link, which reads the settings itself.
    if (answer.outcome == IdentityOutcome::Answered && entry.managerHandle == nullptr) {
      entry.DeviceSettings = answer.settings;
    }
    // Queries without an answer are listed too, and the outcome in the answer tells them apart.
    identities.push_back({entry.DeviceParam, answer});
  }
  platform::PostMessageW(meHandle, WM_YI_MESSAGE, YI_UNIT_IDENTIFIED, request.id);
}
