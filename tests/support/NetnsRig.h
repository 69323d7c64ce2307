#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The rig cannot be built on this machine (not root, no `ip`, namespaces refused); tests skip.
class NetnsUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Named network namespaces joined by veth links to bridges, all living only as long as the rig.
// Names carry the test process's id, so rigs of tests running side by side never meet; the
// leftovers of test processes that died are removed when a rig is made.
class NetnsRig {
 public:
  // Throws NetnsUnavailable when namespaces cannot be made here.
  NetnsRig();
  ~NetnsRig();
  NetnsRig(const NetnsRig&) = delete;
  NetnsRig& operator=(const NetnsRig&) = delete;

  // A new network (a bridge, in the rig's own bridge namespace); returns its bridge name.
  std::string AddNetwork();
  // A new namespace with loopback up and no other interface; returns its name.
  std::string AddNode();
  // Links the node to the network through a new interface "eth<k>" holding `cidr`
  // (e.g. "10.77.0.1/24"); returns the interface name inside the node. Throws std::runtime_error
  // when the link does not come up.
  std::string Connect(const std::string& node, const std::string& network, const std::string& cidr);

 private:
  std::string NewName();

  std::string prefix_;
  std::string bridgeNamespace_;
  std::vector<std::string> namespaces_;  // every namespace made, the bridge namespace first
  int names_ = 0;
  int networks_ = 0;
  int links_ = 0;
  std::vector<std::pair<std::string, int>> interfacesPerNode_;
};

// Removes the named namespaces "<prefix><pid>..." that ended processes left behind, and those of
// this very process id, left by an earlier process that had it. Call before this process makes
// namespaces of its own with the prefix.
void RemoveLeftoverNamespaces(const std::string& prefix);

// Moves the calling thread into a named namespace for its lifetime; threads started meanwhile
// stay there, and sockets made meanwhile belong to it for good.
class ScopedNetns {
 public:
  explicit ScopedNetns(const std::string& name);
  ~ScopedNetns();
  ScopedNetns(const ScopedNetns&) = delete;
  ScopedNetns& operator=(const ScopedNetns&) = delete;

 private:
  int previous_;
};

}  // namespace testsupport
