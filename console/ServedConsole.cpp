#include "console/ServedConsole.h"

#include "console/ConsoleStream.h"

bool RecordWatch::Take(std::uint32_t word) {
  if (seen_) return true;
  if (consoleword::IsRecordStart(word))
    wordsAfterStart_ = 0;
  else if (word <= 255 && wordsAfterStart_ >= 0)
    seen_ = ++wordsAfterStart_ == 3;
  else
    wordsAfterStart_ = -1;
  return seen_;
}

Newcomer NewcomerFate(const std::string& peerIp, const std::string& servedPeerIp,
                      const std::optional<ServedConsole>& served,
                      std::chrono::steady_clock::time_point now) {
  // The console's own address again means it restarted while its old connection still looked
  // open (it died without closing): the new connection is the live one.
  if (peerIp == servedPeerIp) return Newcomer::Replaces;
  if (served && !served->sentRecord && now - served->since >= kSilentGrace)
    return Newcomer::Displaces;
  return Newcomer::Refused;
}
