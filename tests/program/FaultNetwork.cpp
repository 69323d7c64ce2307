#include "tests/program/FaultNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <thread>

#include "tests/support/PrivateNetwork.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace faulttest {
namespace {

QString IpCommand() {
  QString path = QStandardPaths::findExecutable("ip");
  if (path.isEmpty()) path = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin"});
  return path;
}

}  // namespace

std::string RunIp(const QStringList& arguments) {
  const QString command = IpCommand();
  if (command.isEmpty()) return "the ip command is not installed";
  QProcess ip;
  ip.start(command, arguments);
  if (!ip.waitForFinished(10000)) {
    ip.kill();
    ip.waitForFinished(1000);
    return "ip " + arguments.join(' ').toStdString() + ": no answer";
  }
  if (ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0) return {};
  return "ip " + arguments.join(' ').toStdString() + ": " +
         ip.readAllStandardError().trimmed().toStdString();
}

UnitCable::UnitCable() {
  static std::atomic<int> made{0};
  const std::string tag = std::to_string(getpid()) + "n" + std::to_string(made++);
  namespaceName = "vorenta-fault-" + tag;
  localLink = "vf" + tag + "a";
  unitLink = "vf" + tag + "b";
  if (getuid() != 0) {
    error = "needs root to make network namespaces";
  } else if (!testsupport::InPrivateNetwork()) {
    error = "the test process runs in the host's network namespace";
  } else {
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
  const QList<QStringList> steps = {
      {"netns", "add", ns},
      {"link", "add", local, "type", "veth", "peer", "name", unit},
      {"link", "set", unit, "netns", ns},
      {"addr", "add", QString::fromStdString(LocalAddress()) + "/30", "dev", local},
      {"link", "set", local, "up"},
      {"-n", ns, "addr", "add", QString::fromStdString(UnitAddress()) + "/30", "dev", unit},
      {"-n", ns, "link", "set", unit, "up"},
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
                QString::fromStdString(unitLink), state})
      .empty();
}

bool UnitCable::Pull() {
  return SetUnitLink("down");
}

bool UnitCable::Plug() {
  return SetUnitLink("up");
}

}  // namespace faulttest
