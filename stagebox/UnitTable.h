#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DiscoverySocket.h"
#include "platform/WindowMessages.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/LinkLifecycle.h"
#include "stagebox/LinkMessages.h"
#include "stagebox/TioCommands.h"
#include "stagebox/UnitIdentityQueries.h"

class UnitLink;

// One entry of the device table. The table owns link.
struct UnitEntry {
  UnitIdentity identity;
  UnitSettings settings;
  UnitLink* link = nullptr;
  std::int32_t slot = 0;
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

// The device table: one entry per Tio unit that a slot started or discovery found, each with at
// most one control connection, and the discovery scanner.
class UnitTable {
 public:
  // The factory makes the discovery socket; empty means the real one.
  explicit UnitTable(platform::HWND window, platform::DiscoverySocketFactory scannerFactory = {});
  ~UnitTable();
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  // Outside the table the program calls none of CloseUnit, SendCommand, EntryCount,
  // HasEntries and IdentityText, and UpdateSettings only through HandleLinkMessage: they complete
  // the table's interface, each with a fixed result, and tests read the table through them. Keep
  // them.

  int StartUnit(const std::string& address, int slot, const std::string& localAddress);
  bool StartEntry(int id, const std::string& localAddress);
  bool CloseUnit(int id);
  void StopUnit(int id);
  int StopAll();
  bool SendCommand(int id, const std::string& command);
  int IdOfAddress(const std::string& address) const;
  int SlotOfEntry(int id) const;
  bool UpdateSettings(int id);
  UnitEntry Entry(int id) const;
  // The entry's link is not connected but tries to be; false for an entry without a link.
  bool LinkTriesToConnect(int id) const;
  // Why the entry's link failed when it last posted kUnitProblem; empty without a link.
  std::string ProblemReason(int id) const;
  int EntryCount() const;
  bool HasEntries() const;
  std::string InfoText(int id, const std::string& separator) const;
  std::string IdentityText(int id) const;
  bool SetGain(int id, int channel, int value);
  bool SetHighPass(int id, int channel, bool on);
  bool SetPhantom(int id, int channel, bool on);
  void HandleLinkMessage(platform::LPARAM lparam, platform::WPARAM wParam);
  // On: a link that fails tries again by itself and keeps its connection object; off: a problem
  // releases the connection and the unit waits for the next start. Applies to links made later.
  void SetAutoReconnect(bool on);
  // The links' retry and start-up limits; for tests that cannot wait seconds.
  void SetLinkTiming(LinkTiming timing);

  // Discovery. A scan takes at most kScanUnitLimit units besides those the table served for slots
  // before it; each is reported once by kUnitFound, and a unit that replies again only
  // refreshes its entry.
  static constexpr std::size_t kScanUnitLimit = 64;
  void Scan();
  void StopScanListening();
  // The replies of units beyond the limit since the scan's listening began.
  int RepliesBeyondLimit() const;
  // The first reply of the scan that named another address than its sender's, or no unit's
  // address; each is announced by kReplyIgnored.
  std::vector<IgnoredReply> TakeIgnoredReplies();
  // Asks a found unit who it is, on a connection of its own that closes when it has answered;
  // once per entry. kUnitIdentified follows, unless a scan empties the table first.
  void QueryIdentity(int id);
  std::vector<FoundUnitIdentity> TakeIdentities();

 private:
  bool IsValidId(int id) const;                                // caller holds tableLock
  tio::ChannelAddress ChannelToXY(int id, int channel) const;  // caller holds tableLock
  // The entry for an address, compared as text without regard to ASCII case; the last when
  // several match, -1 when none does. Caller holds tableLock.
  int IdOfAddressLocked(const std::string& ip) const;
  bool SendCommandLocked(int id, const std::string& command);
  bool SetChannel(int id, int channel, tio::TioParameter parameter, int value);
  void RequestParamInfo(platform::LPARAM lparam);
  void HandleProblem(int id);
  void CloseEntryLocked(UnitEntry& entry);

  void CreateScanner(const std::string& localAddress);
  void FreeScanner();
  void ScannerRead(const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender);
  // The id to report as found, or -1 when the reply reports nothing: its unit was reported in
  // this scan already, or it is beyond the limit. Caller holds tableLock.
  int EnterFoundUnitLocked(const UnitIdentity& found);
  // Caller holds tableLock; false when the scan has noted an ignored reply already.
  bool NoteIgnoredLocked(const CheckedReply& reply, const Ipv4Bytes& sender);
  void IdentityAnswered(const IdentityRequest& request, const IdentityAnswer& answer);

  // Guards every field below it up to identityQueries: every lookup and change of the table,
  // and the hand-over of each command line to its unit's link.
  mutable std::mutex tableLock;
  std::vector<UnitEntry> entries;
  bool autoReconnect = false;
  LinkTiming linkTiming;
  // Counts the times the table was emptied, so that a late answer knows its entry is gone.
  std::uint64_t tableGeneration = 0;
  // The addresses of the units the scan took since the table was emptied, and of those that
  // were slots' units then, which no flood of replies keeps out.
  std::vector<std::string> scanUnits;
  std::vector<std::string> slotUnits;
  int repliesBeyondLimit = 0;
  bool ignoredReplyNoted = false;
  std::vector<IgnoredReply> ignoredReplies;
  std::vector<FoundUnitIdentity> identities;
  // Its answers take tableLock, so it is never stopped or cancelled under it.
  UnitIdentityQueries identityQueries{
      [this](const IdentityRequest& request, const IdentityAnswer& answer) {
        IdentityAnswered(request, answer);
      }};
  platform::DiscoverySocketFactory scannerFactory;
  std::unique_ptr<platform::DiscoverySocket> scanner;
  platform::HWND eventWindow;
};
