#include "tests/program/FaultNetwork.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/PrivateNetwork.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace faulttest {
namespace {

std::string IpCommand() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

constexpr char kNamespacePrefix[] = "vorenta-fault-";

// A test process that crashed could not remove its namespace; the next one does.
void RemoveNamespacesOfEndedProcesses() {
  DIR* folder = opendir("/run/netns");
  if (folder == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(kNamespacePrefix, 0) != 0) continue;
    const long owner = std::strtol(name.c_str() + sizeof kNamespacePrefix - 1, nullptr, 10);
    if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
      stale.push_back(name);
  }
  closedir(folder);
  for (const std::string& name : stale) RunIp({"netns", "del", QString::fromStdString(name)});
}

}  // namespace

std::string RunIp(const QStringList& arguments) {
  const std::string command = IpCommand();
  if (command.empty()) return "the ip command is not installed";
  std::vector<std::string> texts = {command};
  for (const QString& argument : arguments) texts.push_back(argument.toStdString());
  testsupport::CommandResult result = testsupport::RunCommand(texts);
  if (result.status == 0) return {};
  while (!result.output.empty() && std::isspace(static_cast<unsigned char>(result.output.back())))
    result.output.pop_back();
  return "ip " + arguments.join(' ').toStdString() + ": " + result.output;
}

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
    RemoveNamespacesOfEndedProcesses();
    error = Setup();
  }
}

UnitCable::~UnitCable() {
  // Removing the namespace removes the unit's end and with it our end of the pair.
  if (!namespaceName.empty()) RunIp({"netns", "del", QString::fromStdString(namespaceName)});
  RunIp({"link", "del", QString::fromStdString(localLink)});
}

std::string UnitCable::Setup() {
  const QString ns = QString::fromStdString(namespaceName);
  const QString local = QString::fromStdString(localLink);
  const QString unit = QString::fromStdString(unitLink);
  const QString bridge = QString::fromStdString(unitBridge);
  const QList<QStringList> steps = {
      {"netns", "add", ns},
      {"link", "add", local, "type", "veth", "peer", "name", unit},
      {"link", "set", unit, "netns", ns},
      {"addr", "add", QString::fromStdString(LocalAddress()) + "/30", "dev", local},
      {"link", "set", local, "up"},
      // The unit sits behind a switch: pulling its cable leaves our link's carrier alone, and
      // what we send is lost on the way, as at a show.
      {"-n", ns, "link", "add", bridge, "type", "bridge"},
      {"-n", ns, "link", "set", unit, "master", bridge, "up"},
      {"-n", ns, "addr", "add", QString::fromStdString(UnitAddress()) + "/30", "dev", bridge},
      {"-n", ns, "link", "set", bridge, "up"},
      {"-n", ns, "link", "set", "lo", "up"},
  };
  for (const QStringList& step : steps) {
    if (std::string failed = RunIp(step); !failed.empty()) return failed;
  }
  return {};
}

bool UnitCable::StartUnitThere(tiosim::SimulatedUnit& unit) {
  bool started = false;
  // A thread of its own enters the namespace, so that the unit's sockets are made there while
  // the rest of the process stays on our side of the cable.
  std::thread inside([&] {
    const int fd = open(("/run/netns/" + namespaceName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (setns(fd, CLONE_NEWNET) == 0) started = unit.Start();
    close(fd);
  });
  inside.join();
  return started;
}

bool UnitCable::SetUnitLink(const char* state) {
  return RunIp({"-n", QString::fromStdString(namespaceName), "link", "set",
                QString::fromStdString(unitBridge), state})
      .empty();
}

bool UnitCable::Pull() {
  return SetUnitLink("down");
}

bool UnitCable::Plug() {
  return SetUnitLink("up") && testsupport::WaitForCarrier(namespaceName, unitBridge);
}

}  // namespace faulttest
