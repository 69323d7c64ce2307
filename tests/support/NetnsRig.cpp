/*
 * Builds small test networks out of Linux network namespaces by running the ip tool. One namespace
 * holds the bridges, each node gets another, and Connect joins a node to a bridge with a veth
 * pair. The namespaces made are listed in namespaces_, which the destructor deletes from the end,
 * so the bridge namespace goes last. ScopedNetns then moves a thread into one of them and back.
 */
#include "tests/support/NetnsRig.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/support/Command.h"

namespace testsupport {
namespace {

constexpr const char* kPrefix = "vdisc";
constexpr const char* kNamespaceDirectory = "/run/netns";

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

void Run(const std::vector<std::string>& arguments) {
  const CommandResult result = RunCommand(arguments);
  if (result.status != 0) {
    throw std::runtime_error("'" + Joined(arguments) + "' failed: " + result.output);
  }
}

bool ProcessIsGone(pid_t pid) {
  // Signal 0 only tests for the process. Failure with EPERM means that it exists under another
  // user, so only ESRCH counts as gone.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveLeftoverNamespaces(const std::string& prefix) {
  std::error_code error;
  // With the error code given, a missing directory yields an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(kNamespaceDirectory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // The owner's id is the run of digits right after the prefix: "vdisc4321-0" with the prefix
    // "vdisc" gives 4321. A name without digits there is left alone.
    const auto digits = name.begin() + static_cast<std::ptrdiff_t>(prefix.size());
    const auto digitsEnd = std::find_if_not(digits, name.end(), ::isdigit);
    if (digits == digitsEnd) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(std::string(digits, digitsEnd)));
    if (owner == getpid() || ProcessIsGone(owner)) RunCommand({"ip", "netns", "delete", name});
  }
}

NetnsRig::NetnsRig() : prefix_(kPrefix + std::to_string(getpid()) + "-") {
  if (geteuid() != 0) throw NetnsUnavailable("network namespaces need root");
  // Has to come before the first namespace is added, since names holding this process's own id are
  // deleted too.
  RemoveLeftoverNamespaces(kPrefix);
  bridgeNamespace_ = NewName();
  const CommandResult made = RunCommand({"ip", "netns", "add", bridgeNamespace_});
  if (made.status != 0) {
    throw NetnsUnavailable("cannot create a network namespace: " + made.output);
  }
  namespaces_.push_back(bridgeNamespace_);
}

NetnsRig::~NetnsRig() {
  // Deleting a namespace takes its interfaces along; links between namespaces go with either end.
  for (auto name = namespaces_.rbegin(); name != namespaces_.rend(); ++name) {
    RunCommand({"ip", "netns", "delete", *name});
  }
}

std::string NetnsRig::NewName() {
  return prefix_ + std::to_string(names_++);
}

std::string NetnsRig::AddNetwork() {
  const std::string bridge = "br" + std::to_string(networks_++);
  // Snooping off: the group's datagrams reach every port, as on a plain switch.
  Run({"ip", "-n", bridgeNamespace_, "link", "add", bridge, "type", "bridge", "mcast_snooping",
       "0"});
  Run({"ip", "-n", bridgeNamespace_, "link", "set", bridge, "up"});
  return bridge;
}

std::string NetnsRig::AddNode() {
  const std::string name = NewName();
  Run({"ip", "netns", "add", name});
  // Recorded directly after it is made, so that the destructor deletes it even when the next
  // command throws.
  namespaces_.push_back(name);
  Run({"ip", "-n", name, "link", "set", "lo", "up"});
  interfacesPerNode_.emplace_back(name, 0);
  return name;
}

std::string NetnsRig::Connect(const std::string& node, const std::string& network,
                              const std::string& cidr) {
  auto counter = std::find_if(interfacesPerNode_.begin(), interfacesPerNode_.end(),
                              [&](const auto& pair) { return pair.first == node; });
  if (counter == interfacesPerNode_.end()) throw std::invalid_argument("unknown node " + node);
  // Inner names count per node, so each node starts at eth0. Outer names count over the whole rig,
  // because all outer ends share the bridge namespace, where a second "v0" would clash.
  const std::string inside = "eth" + std::to_string(counter->second++);
  const std::string outside = "v" + std::to_string(links_++);
  // The peer is created directly inside the node's namespace, so it needs no separate move.
  Run({"ip", "-n", bridgeNamespace_, "link", "add", outside, "type", "veth", "peer", "name", inside,
       "netns", node});
  Run({"ip", "-n", bridgeNamespace_, "link", "set", outside, "master", network, "up"});
  Run({"ip", "-n", node, "addr", "add", cidr, "dev", inside});
  Run({"ip", "-n", node, "link", "set", inside, "up"});
  if (!WaitForCarrier(node, inside) || !WaitForCarrier(bridgeNamespace_, outside)) {
    throw std::runtime_error("the link " + inside + " of " + node + " carries no traffic");
  }
  return inside;
}

ScopedNetns::ScopedNetns(const std::string& name)
    : previous_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  if (previous_ < 0) throw std::runtime_error("cannot open this thread's namespace");
  const std::string path = std::string(kNamespaceDirectory) + "/" + name;
  const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0 || setns(target, CLONE_NEWNET) != 0) {
    // The text is taken before the closes, which may change errno. The handles are closed by hand
    // because no destructor runs after a constructor throws.
    const std::string reason = std::strerror(errno);
    if (target >= 0) close(target);
    close(previous_);
    throw std::runtime_error("cannot enter " + name + ": " + reason);
  }
  // The thread's membership keeps the namespace alive, so the handle is no longer needed.
  close(target);
}

ScopedNetns::~ScopedNetns() {
  if (setns(previous_, CLONE_NEWNET) != 0) std::abort();  // the rest of the test would run astray
  close(previous_);
}

}  // namespace testsupport
