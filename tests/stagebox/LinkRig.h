#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stagebox/UnitLinks.h"
#include "stagebox/UnitTable.h"

namespace testsupport {

// A device table and its links on the test thread's event loop, driven as the bridge drives
// them: every event is recorded, by the table id its link has when it arrives, then booked.
class LinkRig : public UnitEvents, public LinkCommands {
 public:
  struct Event {
    std::string what;  // "up", "ready", "problem", "down", "not ready", "master", "identified"
    int id;
    std::string detail;  // the loss's reason, the missing replies, "on"/"off"
  };

  LinkRig() = default;
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  int Count(const std::string& what, int id) const {
    int n = 0;
    for (const Event& e : events) n += e.what == what && e.id == id;
    return n;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const Event& e : events) n += e.what == what;
    return n;
  }

  // A bank change for the entry's unit, sent as the bridge does at the end of a command.
  void Set(int id, int channel, tio::TioParameter parameter, int value) {
    const UnitEntry* entry = table.Entry(id);
    links.Route(0, entry != nullptr ? entry->link : kNoLink);
    links.Set(0, channel, parameter, value);
    links.Flush();
  }

  void LinkUp(LinkKey link) override {
    const int id = table.IdOfLink(link);
    events.push_back({"up", id, ""});
    table.LinkUp(id);
  }
  void UnitReady(LinkKey link, const UnitSettings& reported) override {
    const int id = table.IdOfLink(link);
    events.push_back({"ready", id, ""});
    table.Ready(id, reported);
  }
  void UnitLost(LinkKey link, const LinkLoss& loss) override {
    const int id = table.IdOfLink(link);
    events.push_back({loss.firstInOutage ? "problem" : "down", id, loss.reason});
    table.Lost(id, loss);
  }
  void UnitNotReady(LinkKey link, std::uint16_t missing) override {
    events.push_back({"not ready", table.IdOfLink(link), tio::MissingRepliesText(missing)});
  }
  void MasterPhantomChanged(LinkKey link, bool on) override {
    events.push_back({"master", table.IdOfLink(link), on ? "on" : "off"});
  }
  void ChannelsAtUnit(LinkKey link, const std::vector<ChannelReport>& channels) override {
    const int id = table.IdOfLink(link);
    for (const ChannelReport& report : channels) reports.push_back({id, report});
  }
  void UnitNotes(LinkKey link, const std::vector<UnitNote>& taken) override {
    const int id = table.IdOfLink(link);
    for (const UnitNote& note : taken) notes.push_back({id, note});
  }
  void DiscoveryReply(const CheckedReply& reply) override {
    const int id = table.EnterReply(reply);
    if (id >= 0) found.push_back(id);
  }
  void UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) override {
    ++identifiedNotices;
    if (auto identity = table.Identified(request, answer)) identities.push_back(*identity);
  }

  void StartLink(const LinkStart& start) override { links.Start(start); }
  void StopLink(LinkKey key) override { links.Stop(key); }
  void AskIdentity(const IdentityRequest& request) override { links.AskIdentity(request); }
  void CancelIdentities() override { links.CancelIdentities(); }

  std::vector<Event> events;
  std::vector<std::pair<int, ChannelReport>> reports;
  std::vector<std::pair<int, UnitNote>> notes;
  std::vector<int> found;
  std::vector<FoundUnitIdentity> identities;
  int identifiedNotices = 0;
  UnitLinks links{*this};
  UnitTable table{*this};
};

}  // namespace testsupport
