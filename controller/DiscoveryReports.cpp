#include "controller/Bridge.h"
#include "stagebox/UnitTable.h"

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

void Bridge::LogFoundUnits() {
  for (const FoundUnitIdentity& unit : unitTable->TakeIdentities()) Log(FoundUnitLine(unit));
}

void Bridge::LogIgnoredReplies() {
  for (const IgnoredReply& reply : unitTable->TakeIgnoredReplies()) Log(IgnoredReplyLine(reply));
}

void Bridge::LogRepliesBeyondLimit() {
  if (!unitTable) return;
  const int ignored = unitTable->RepliesBeyondLimit();
  if (ignored == 0) return;
  Log("Scan: " + std::to_string(ignored) + (ignored == 1 ? " reply" : " replies") + " beyond " +
      std::to_string(UnitTable::kScanUnitLimit) + " units ignored");
}
