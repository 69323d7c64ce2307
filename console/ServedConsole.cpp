#include "console/ServedConsole.h"

#include "console/SacStream.h"

bool TRecordWatch::Take(std::uint32_t word) {
  if (seen_) return true;
  if (sacword::IsRecordStart(word))
    wordsAfterStart_ = 0;
  else if (word <= 255 && wordsAfterStart_ >= 0)
    seen_ = ++wordsAfterStart_ == 3;
  else
    wordsAfterStart_ = -1;
  return seen_;
}

TNewcomer NewcomerFate(const std::string& peerIp, const std::string& servedPeerIp,
                       const std::optional<TServedConsole>& served,
                       std::chrono::steady_clock::time_point now) {
  // The console's own address again means it restarted while its old connection still looked
  // open (it died without closing): the new connection is the live one.
  if (peerIp == servedPeerIp) return TNewcomer::Replaces;
  if (served && !served->sentRecord && now - served->since >= kSilentGrace)
    return TNewcomer::Displaces;
  return TNewcomer::Refused;
}
