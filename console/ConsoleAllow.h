#pragma once

#include <QHostAddress>
#include <string>
#include <utility>
#include <vector>

// Which peers the console port accepts.
class ConsoleAllow {
 public:
  // Addresses and ranges ("192.168.1.0/24", "fd00::/8", "10.1.2.3", "::1") separated by blanks;
  // blank text means the default (loopback and the subnets of the host's interfaces that are up,
  // read afresh at every check). Returns the entries that were not understood.
  std::vector<std::string> Set(const std::string& allowList);
  // The peer's address text ("127.0.0.1", "::1", "::ffff:10.0.0.1").
  bool Allows(const std::string& peerIp) const;
  // The ranges admitted now, each once, in the list's order, as "10.0.0.0/24" or "fd00::/64".
  std::vector<std::string> Admitted() const;

 private:
  // IPv4 is held as IPv4-mapped IPv6, so that an address matches alike whichever family the
  // peer's socket or the entry wrote it in.
  using Subnet = std::pair<QHostAddress, int>;

  bool useDefault_ = true;
  std::vector<Subnet> subnets_;
};
