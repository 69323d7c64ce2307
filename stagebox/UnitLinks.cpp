/*
 * Keeps one running link per key and carries commands to the links and events back from them. A
 * link's event is queued on the context object and reaches the owner from the event loop, unless
 * the link's reporting flag has turned false by then. Bank changes go from the slot to its routed
 * key and from there to the link. A link that ends, by Stop or by itself, leaves the map through
 * Retire and is destroyed by a later posted call.
 */
#include "stagebox/UnitLinks.h"

#include <algorithm>

#include "stagebox/UnitLink.h"

UnitLinks::UnitLinks(UnitEvents& unitEvents)
    : events(unitEvents),
      identities([this](const IdentityRequest& request, const IdentityAnswer& answer) {
        events.UnitIdentified(request, answer);
      }) {}

UnitLinks::~UnitLinks() {
  // Calls still queued on the context never run: it is the last member, so it is destroyed first,
  // and Qt drops what was posted to it.
  StopAll();
}

void UnitLinks::Start(const LinkStart& start) {
  if (UnitLink* link = Find(start.key)) {
    link->Start();
    link->Flush();
    return;
  }
  auto reporting = std::make_shared<bool>(true);
  const LinkKey key = start.key;
  // Events leave from the event loop, so that whoever hears one may start or stop links.
  auto report = [this, reporting](std::function<void(UnitEvents&)> call) {
    QMetaObject::invokeMethod(
        &context,
        [this, reporting, call = std::move(call)] {
          if (*reporting) call(events);
        },
        Qt::QueuedConnection);
  };
  auto link = std::make_unique<UnitLink>(start, report, [this, key] { Retire(key); });
  UnitLink& started = *link;
  started.RestoreUnitChanges(restoreUnitChanges);
  started.ShowMessages(showMessages);
  links[key] = {std::move(link), std::move(reporting)};
  // Started only once it is in the map, so that a link ending inside Start is found by Retire. The
  // reference stays good, since Retire moves only the owning pointer.
  started.Start();
}

void UnitLinks::Stop(LinkKey key) {
  const auto held = links.find(key);
  if (held == links.end()) return;
  *held->second.reporting = false;
  held->second.link->Stop();
  Retire(key);
}

int UnitLinks::StopAll() {
  identities.CancelAll();
  // Stop erases from the map, so the loop runs over a copy of the keys.
  std::vector<LinkKey> keys;
  keys.reserve(links.size());
  for (const auto& [key, held] : links) keys.push_back(key);
  for (LinkKey key : keys) Stop(key);
  return static_cast<int>(keys.size());
}

void UnitLinks::Retire(LinkKey key) {
  const auto held = links.find(key);
  if (held == links.end()) return;
  // The link may be the caller, so it is kept alive here. Its reporting flag is not touched, which
  // lets its last report still arrive.
  retired.push_back(std::move(held->second.link));
  links.erase(held);
  QMetaObject::invokeMethod(
      &context, [this] { retired.clear(); }, Qt::QueuedConnection);
}

UnitLink* UnitLinks::Find(LinkKey key) const {
  const auto held = links.find(key);
  return held == links.end() ? nullptr : held->second.link.get();
}

void UnitLinks::Route(int slot, LinkKey key) {
  if (slot >= 0 && slot < kSlots) routes[static_cast<std::size_t>(slot)] = key;
}

void UnitLinks::Set(int slot, int channel, tio::TioParameter parameter, int value) {
  if (slot < 0 || slot >= kSlots) return;
  // The key is looked up at each change, so a route to a link that has ended just drops the
  // change.
  if (UnitLink* link = Find(routes[static_cast<std::size_t>(slot)])) {
    link->Set(channel, parameter, value);
  }
}

void UnitLinks::ReadBack(int slot, int channels) {
  if (slot < 0 || slot >= kSlots) return;
  if (UnitLink* link = Find(routes[static_cast<std::size_t>(slot)])) link->ReadBack(channels);
}

void UnitLinks::RestoreUnitChanges(bool on) {
  restoreUnitChanges = on;
  for (const auto& [key, held] : links) held.link->RestoreUnitChanges(on);
}

void UnitLinks::ShowMessages(bool on) {
  showMessages = on;
  for (const auto& [key, held] : links) held.link->ShowMessages(on);
}

void UnitLinks::Flush() {
  // A write may fail a link, which then leaves the map; it lives on until a posted call.
  std::vector<UnitLink*> flushed;
  flushed.reserve(links.size());
  for (const auto& [key, held] : links) flushed.push_back(held.link.get());
  for (UnitLink* link : flushed) link->Flush();
}

bool UnitLinks::Drained() const {
  // True also when there are no links.
  return std::all_of(links.begin(), links.end(),
                     [](const auto& entry) { return entry.second.link->Drained(); });
}

bool UnitLinks::Behind(LinkKey key) const {
  const UnitLink* link = Find(key);
  return link != nullptr && link->Behind();
}

void UnitLinks::AskIdentity(const IdentityRequest& request) {
  identities.Ask(request);
}

void UnitLinks::CancelIdentities() {
  identities.CancelAll();
}
