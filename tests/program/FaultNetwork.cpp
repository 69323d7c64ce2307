#include "tests/program/FaultNetwork.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

// posix_spawn, not fork: a fork from a threaded process confuses the thread sanitizer.
std::string RunIp(const QStringList& arguments) {
  const std::string command = IpCommand();
  if (command.empty()) return "the ip command is not installed";
  std::vector<std::string> texts = {command};
  for (const QString& argument : arguments) texts.push_back(argument.toStdString());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string shown = "ip " + arguments.join(' ').toStdString();

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return shown + ": no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, command.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(errorPipe[1]);
  std::string errorText;
  char chunk[512];
  ssize_t n;
  while ((n = read(errorPipe[0], chunk, sizeof chunk)) > 0) errorText.append(chunk, n);
  close(errorPipe[0]);
  if (spawned != 0) return shown + ": cannot start";
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  while (!errorText.empty() && std::isspace(static_cast<unsigned char>(errorText.back())))
    errorText.pop_back();
  return shown + ": " + errorText;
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

// The link carries traffic only a moment after it is set up again.
bool UnitCable::Plug() {
  if (!SetUnitLink("up")) return false;
  const std::string show = "ip -n " + namespaceName + " -o link show " + unitBridge;
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::string shown;
    if (FILE* output = popen(show.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, output) != nullptr) shown += buffer;
      pclose(output);
    }
    if (shown.find("LOWER_UP") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace faulttest
