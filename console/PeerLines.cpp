/*
 * Words the log lines for events on the console port and gives each the names its repeats are
 * counted under. A line about a peer goes through Line, which sets the same words around the
 * address and around its RangeOf, so the two names differ only in who they name. No state is kept
 * and nothing is logged here: the caller passes the result on.
 */
#include "console/PeerLines.h"

#include <QHostAddress>

namespace peerlines {

namespace {

platform::LogLevel LevelOf(PeerLine::Kind kind) {
  // A kind added later counts as a warning unless it is named here.
  const bool comesAndGoes =
      kind == PeerLine::Kind::Connected || kind == PeerLine::Kind::Disconnected;
  return comesAndGoes ? platform::LogLevel::Info : platform::LogLevel::Warning;
}

// The peer's name in `before` + name + `after`, alone and as its range.
PeerLine Line(PeerLine::Kind kind, const std::string& text, const std::string& peerIp,
              const std::string& before, const std::string& after) {
  // The values follow the order of PeerLine's fields. Most are strings, so a swapped pair would
  // still compile.
  return {kind,
          text,
          before + peerIp + after,
          before + RangeOf(peerIp) + after,
          RangeOf(peerIp),
          LevelOf(kind),
          peerIp};
}

PeerLine Refusal(const std::string& peerIp, const std::string& reason) {
  // The reason follows "refused" directly and brings its own punctuation. It is part of the
  // counted names too, so the two sorts of refusal are counted apart.
  return Line(PeerLine::Kind::Refused, "Client " + peerIp + " refused" + reason, peerIp, "Client ",
              " refused" + reason);
}

}  // namespace

PeerLine Refused(const std::string& peerIp) {
  return Refusal(peerIp, "");
}

PeerLine RefusedWhileServed(const std::string& peerIp) {
  return Refusal(peerIp, ": a console is already connected");
}

PeerLine Connected(const std::string& peerIp) {
  // Only the shown text has the colon after "Client"; the counted names equal those of
  // Disconnected, and kind tells the two apart.
  return Line(PeerLine::Kind::Connected, "Client: " + peerIp + " connected", peerIp, "Client ", "");
}

PeerLine Disconnected(const std::string& peerIp) {
  return Line(PeerLine::Kind::Disconnected, "Client " + peerIp + " disconnected", peerIp, "Client ",
              "");
}

PeerLine WordsDiscarded(const std::string& peerIp, int words) {
  // The number stays out of the counted names, so losses of 1 word and of 3 words fold together.
  return Line(PeerLine::Kind::WordsDiscarded,
              "Client " + peerIp + ": " + std::to_string(words) +
                  (words == 1 ? " undecoded word discarded" : " undecoded words discarded"),
              peerIp, "Client ", ": undecoded words discarded");
}

PeerLine HeldDiscarded(const std::string& peerIp, int changes) {
  return Line(PeerLine::Kind::HeldDiscarded,
              std::to_string(changes) + " held changes discarded: the console left during a hold",
              peerIp, "Client ", ": held changes discarded");
}

PeerLine RecordDropped(const std::string& words) {
  const std::string kind = "Console record dropped";
  return {PeerLine::Kind::RecordDropped,
          kind + ": " + words,
          kind,
          kind,
          {},
          LevelOf(PeerLine::Kind::RecordDropped),
          {}};
}

// A /64 is what one IPv6 host is given and may pick any address of, so its addresses are one
// peer.
std::string RangeOf(const std::string& peerIp) {
  QHostAddress address;
  // IPv4 addresses and text that is no address come back unchanged.
  if (!address.setAddress(QString::fromStdString(peerIp)) ||
      address.protocol() != QAbstractSocket::IPv6Protocol)
    return peerIp;
  Q_IPV6ADDR bytes = address.toIPv6Address();
  // Clears the lower 64 bits: 2001:db8:1:2::7 gives 2001:db8:1:2::/64.
  for (int i = 8; i < 16; ++i) bytes[i] = 0;
  return QHostAddress(bytes).toString().toStdString() + "/64";
}

}  // namespace peerlines
