/*
 * Turns one StatusSnapshot into the status command's answer, either as lines of text or as a
 * compact JSON object. StatusText and StatusJson each walk the same snapshot through small
 * helpers, one per part: console, slots, refusals and uptime. Both only read the snapshot and keep
 * nothing between calls, so a fact shown in one form usually needs a matching change in the other.
 */
#include "controller/StatusReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace control {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 times".
std::string Times(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " time" : " times");
}

std::string ConsoleLine(const StatusSnapshot& status) {
  return "Console: port " + std::to_string(status.port) +
         (status.listening ? ", listening" : ", not listening") +
         "; connected: " + (status.consolePeer.empty() ? std::string("none") : status.consolePeer);
}

std::string SlotLine(int slot, const StatusSnapshot::Slot& entry) {
  std::string line = controller::SlotText(slot, entry.glance);
  if (entry.unitKnown) line += "; unit " + entry.unitName + ", id " + entry.unitId;
  return line;
}

std::string RefusalLine(const RefusalTally& refusals) {
  if (refusals.Total() == 0) return "Refused: none";
  std::string line = "Refused: " + Times(refusals.Total());
  // The first peer follows a colon and later ones a comma, as in "Refused: 3 times: a 2 times, b 1
  // time".
  const char* separator = ": ";
  for (const RefusalTally::Peer& peer : refusals.Peers()) {
    line += separator + peer.name + " " + Times(peer.count);
    separator = ", ";
  }
  if (refusals.OtherRefusals() > 0) {
    // Once OtherPeers() reaches kMostOtherPeers the number is only a lower bound, hence "or more".
    line +=
        ", " + Times(refusals.OtherRefusals()) + " from " + std::to_string(refusals.OtherPeers()) +
        (refusals.OtherPeers() >= RefusalTally::kMostOtherPeers ? " or more" : "") + " other peers";
  }
  return line;
}

std::string Uptime(std::chrono::seconds uptime) {
  // Hours are not wrapped into days: 93784 seconds gives 26:03:04, and 100 hours or more simply
  // take a third digit.
  const long long total = uptime.count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                total % 60);
  return std::string("Uptime: ") + text;
}

QJsonObject SlotJson(int slot, const StatusSnapshot::Slot& entry) {
  QJsonObject json{{"slot", slot + 1},
                   {"address", Q(entry.glance.address)},
                   {"state", Q(controller::SlotState(entry.glance))},
                   {"ready", controller::IsReady(entry.glance.status)}};
  // The key is present either way; it holds null until the unit has reported itself.
  json["unit"] = entry.unitKnown
                     ? QJsonValue(QJsonObject{{"name", Q(entry.unitName)}, {"id", Q(entry.unitId)}})
                     : QJsonValue();
  return json;
}

QJsonObject RefusalJson(const RefusalTally& refusals) {
  QJsonArray peers;
  for (const RefusalTally::Peer& peer : refusals.Peers())
    peers.append(QJsonObject{{"peer", Q(peer.name)}, {"count", qint64(peer.count)}});
  return {{"total", qint64(refusals.Total())},
          {"peers", peers},
          {"others", QJsonObject{{"count", qint64(refusals.OtherRefusals())},
                                 {"peers", qint64(refusals.OtherPeers())}}}};
}

}  // namespace

std::string StatusText(const StatusSnapshot& status) {
  std::string text = ConsoleLine(status) + "\n";
  for (int s = 0; s < controller::kSlotCount; ++s)
    text += SlotLine(s, status.slotEntries[s]) + "\n";
  // The uptime line ends the text without a newline.
  return text + RefusalLine(status.refusals) + "\n" + Uptime(status.uptime);
}

std::string StatusJson(const StatusSnapshot& status) {
  QJsonArray slotList;
  for (int s = 0; s < controller::kSlotCount; ++s)
    slotList.append(SlotJson(s, status.slotEntries[s]));
  const QJsonObject console{
      {"port", status.port},
      {"listening", status.listening},
      {"peer", status.consolePeer.empty() ? QJsonValue() : QJsonValue(Q(status.consolePeer))}};
  const QJsonObject json{{"console", console},
                         {"slots", slotList},
                         {"refused", RefusalJson(status.refusals)},
                         {"uptimeSeconds", qint64(status.uptime.count())}};
  // QJsonObject keeps its keys sorted, so the output order is alphabetical and not the order
  // written above.
  return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace control
