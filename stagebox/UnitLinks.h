#pragma once

#include <QObject>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "stagebox/LinkLifecycle.h"
#include "stagebox/TioCommands.h"
#include "stagebox/UnitEvents.h"
#include "stagebox/UnitIdentityQueries.h"
#include "stagebox/UnitInfo.h"

class UnitLink;

struct LinkStart {
  LinkKey key = kNoLink;
  std::string unitAddress;
  std::string localAddress;  // bound when longer than 5 characters
  UnitSettings known;        // the entry's last report: channel checks until the unit reports again
  bool autoReconnect = false;
  LinkTiming timing;
};

// Every unit's control connection, and the questions to found units who they are. Made, used
// and destroyed on one thread (the network thread), whose event loop runs them; the events are
// called on it too.
class UnitLinks {
 public:
  static constexpr int kSlots = 4;

  explicit UnitLinks(UnitEvents& events);
  ~UnitLinks();
  UnitLinks(const UnitLinks&) = delete;
  UnitLinks& operator=(const UnitLinks&) = delete;

  // A new link, or (same key, already open) the start-up lines again on it.
  void Start(const LinkStart& start);
  // At once, even in a connect; reports nothing.
  void Stop(LinkKey key);
  // Returns how many links there were.
  int StopAll();
  // kNoLink: the slot's channels go nowhere.
  void Route(int slot, LinkKey key);
  // A bank channel change: to the slot's routed link, device channel `channel`, refused beyond
  // its unit's inputs; coalesced latest-value-wins once the link is behind.
  void Set(int slot, int channel, tio::TioParameter parameter, int value);
  // After a push: the slot's routed unit is asked what it holds on its first `channels` inputs.
  void ReadBack(int slot, int channels);
  // For every link, now and later: a change made at a unit is undone at once, or only reported;
  // every notification of a unit is reported, or none.
  void RestoreUnitChanges(bool on);
  void ShowMessages(bool on);
  // The end of a console pass or of a bridge command: what waits goes to the system now.
  void Flush();
  // Nothing waits for any unit.
  bool Drained() const;
  // The link's pending bytes passed the bound: its changes are coalesced.
  bool Behind(LinkKey key) const;

  // Asks a found unit who it is; UnitIdentified follows unless CancelIdentities comes first.
  void AskIdentity(const IdentityRequest& request);
  void CancelIdentities();

 private:
  struct Held {
    std::unique_ptr<UnitLink> link;
    std::shared_ptr<bool> reporting;  // false once stopped: its events still queued are dropped
  };

  UnitLink* Find(LinkKey key) const;
  // A link is destroyed only from a posted call, never inside one of its own signals.
  void Retire(LinkKey key);

  UnitEvents& events;
  std::unordered_map<LinkKey, Held> links;
  std::vector<std::unique_ptr<UnitLink>> retired;
  std::array<LinkKey, kSlots> routes{};
  bool restoreUnitChanges = false;
  bool showMessages = false;
  UnitIdentityQueries identities;
  QObject context;
};
