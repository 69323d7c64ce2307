#include "tests/program/FaultNetwork.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/PrivateNetwork.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace faulttest {
namespace {

constexpr char kNamespacePrefix[] = "vorenta-fault-";

// Runs the system's `ip` command; empty on success, else what went wrong.
std::string RunIp(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  testsupport::CommandResult result = testsupport::RunCommand(command);
  if (result.status == 0) return {};
  while (!result.output.empty() && std::isspace(static_cast<unsigned char>(result.output.back())))
    result.output.pop_back();
  std::string text = "ip";
  for (const std::string& argument : arguments) text += " " + argument;
  return text + ": " + result.output;
}

}  // namespace

UnitCable::UnitCable() {
  static std::atomic<int> made{0};
  const std::string tag = std::to_string(getpid()) + "n" + std::to_string(made++);
  namespaceName = kNamespacePrefix + tag;
  localLink = "vf" + tag + "a";
  unitLink = "vf" + tag + "b";
  unitBridge = "vf" + tag + "s";
  if (getuid() != 0) {
    error = "needs root to make network namespaces";
  } else if (!testsupport::InPrivateNetwork()) {
    error = "the test process runs in the host's network namespace";
  } else {
    static std::once_flag swept;  // before this process makes a cable of its own
    std::call_once(swept, [] { testsupport::RemoveLeftoverNamespaces(kNamespacePrefix); });
    error = Setup();
  }
}

UnitCable::~UnitCable() {
  // Removing the namespace removes the unit's end and with it our end of the pair.
  if (!namespaceName.empty()) RunIp({"netns", "del", namespaceName});
  RunIp({"link", "del", localLink});
}

std::string UnitCable::Setup() {
  const std::string& ns = namespaceName;
  const std::vector<std::vector<std::string>> steps = {
      {"netns", "add", ns},
      {"link", "add", localLink, "type", "veth", "peer", "name", unitLink},
      {"link", "set", unitLink, "netns", ns},
      {"addr", "add", LocalAddress() + "/29", "dev", localLink},
      {"link", "set", localLink, "up"},
      // The unit sits behind a switch: pulling its cable leaves our link's carrier alone, and
      // what we send is lost on the way, as at a show.
      {"-n", ns, "link", "add", unitBridge, "type", "bridge"},
      {"-n", ns, "link", "set", unitLink, "master", unitBridge, "up"},
      {"-n", ns, "addr", "add", UnitAddress() + "/29", "dev", unitBridge},
      {"-n", ns, "link", "set", unitBridge, "up"},
      {"-n", ns, "link", "set", "lo", "up"},
  };
  for (const std::vector<std::string>& step : steps) {
    if (std::string failed = RunIp(step); !failed.empty()) return failed;
  }
  return {};
}

bool UnitCable::StartUnitThere(tiosim::SimulatedUnit& unit) {
  bool started = false;
  return RunThere([&] { started = unit.Start(); }) && started;
}

bool UnitCable::RunThere(const std::function<void()>& work) {
  bool entered = false;
  // A thread of its own enters the namespace, so that the sockets are made there while the rest
  // of the process stays on our side of the cable.
  std::thread inside([&] {
    try {
      testsupport::ScopedNetns there(namespaceName);
      entered = true;
      work();
    } catch (const std::runtime_error&) {
      // The namespace cannot be entered.
    }
  });
  inside.join();
  return entered;
}

bool UnitCable::SetUnitLink(const char* state) {
  return RunIp({"-n", namespaceName, "link", "set", unitBridge, state}).empty();
}

bool UnitCable::Pull() {
  return SetUnitLink("down");
}

bool UnitCable::Plug() {
  return SetUnitLink("up") && testsupport::WaitForCarrier(namespaceName, unitBridge);
}

}  // namespace faulttest
