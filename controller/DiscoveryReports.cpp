#include "controller/Bridge.h"
#include "controller/NetworkSide.h"

namespace {

// The address and, when the unit gave one, the name it answered the probe with.
std::string FoundName(const UnitIdentity& found) {
  return found.name.empty() ? found.ip : found.ip + " - " + found.name;
}

std::string FoundUnitLine(const FoundUnitIdentity& unit) {
  const IdentityAnswer& answer = unit.answer;
  switch (answer.outcome) {
    case IdentityOutcome::Answered:
      return "Found unit " + UnitInfoString(unit.found, answer.settings, " - ");
    case IdentityOutcome::NoAnswer:
      return "Found unit " + FoundName(unit.found) + ", no answer within " +
             std::to_string(UnitIdentityQueries::kAnswerWait.count() / 1000) + " s to " +
             tio::MissingRepliesText(answer.missing);
    case IdentityOutcome::NoConnection:
      break;
  }
  return "Found unit " + FoundName(unit.found) + ", not queried: " + answer.error;
}

std::string IgnoredReplyLine(const IgnoredReply& reply) {
  const std::string head = "Discovery reply from " + reply.sender + " ignored: ";
  if (reply.verdict == ReplyVerdict::OtherSender) return head + "it names " + reply.named;
  return head + reply.named + " is no unit address";
}

}  // namespace

void Bridge::DiscoveryReply(const CheckedReply& reply) {
  const int id = units.EnterReply(reply);
  for (const IgnoredReply& ignored : units.TakeIgnoredReplies())
    log.Line(IgnoredReplyLine(ignored), platform::LogLevel::Warning);
  if (id >= 0) UnitFound(id);
}

void Bridge::UnitFound(int id) {
  const std::string address = units.Entry(id)->identity.ip;
  const int slot = slotTable.SlotOfAddress(address);
  // A slot's unit found again is that slot's once more; any other belongs to no slot, and is only
  // asked who it is.
  if (SlotTable::IsValid(slot)) {
    units.StartUnit(address, slot, "");
  } else {
    units.QueryIdentity(id);
  }
  MapSlotsToUnits();
}

void Bridge::UnitIdentified(const IdentityRequest& request, const IdentityAnswer& answer) {
  const auto found = units.Identified(request, answer);
  if (!found) return;
  // A unit that was found but would not say who it is is trouble; one that answered is news.
  const bool answered = found->answer.outcome == IdentityOutcome::Answered;
  log.Line(FoundUnitLine(*found),
           answered ? platform::LogLevel::Info : platform::LogLevel::Warning);
}

void Bridge::LogRepliesBeyondLimit() {
  const int ignored = units.RepliesBeyondLimit();
  if (ignored == 0) return;
  log.Line("Scan: " + std::to_string(ignored) + (ignored == 1 ? " reply" : " replies") +
               " beyond " + std::to_string(UnitTable::kScanUnitLimit) + " units ignored",
           platform::LogLevel::Warning);
}
