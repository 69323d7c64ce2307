#include "controller/TNetworkGainManager.h"
#include "stagebox/YI_Manager.h"

namespace {

// The address and, when the unit gave one, the name it answered the probe with.
std::string FoundName(const TYI_Device_Data& found) {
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

void TNetworkGainManager::LogFoundUnits() {
  for (const FoundUnitIdentity& unit : hTioManager->TakeIdentities()) Log(FoundUnitLine(unit));
}

void TNetworkGainManager::LogIgnoredReplies() {
  for (const IgnoredReply& reply : hTioManager->TakeIgnoredReplies()) Log(IgnoredReplyLine(reply));
}

void TNetworkGainManager::LogRepliesBeyondLimit() {
  if (!hTioManager) return;
  const int ignored = hTioManager->RepliesBeyondLimit();
  if (ignored == 0) return;
  Log("Scan: " + std::to_string(ignored) + (ignored == 1 ? " reply" : " replies") + " beyond " +
      std::to_string(TYI_Manager::kScanUnitLimit) + " units ignored");
}
