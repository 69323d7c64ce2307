/*
 * Moves the test process into a network namespace of its own and hands out addresses there.
 * EnterPrivateNetwork records the outcome in privateNetwork, a plain flag that the other functions
 * read, so it has to run before they are used.
 */
#include "tests/support/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/support/Command.h"

namespace testsupport {
namespace {

bool privateNetwork = false;

bool BringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // The flags read above are kept and only added to, since SIOCSIFFLAGS replaces the whole set.
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

}  // namespace

bool EnterPrivateNetwork() {
  if (std::getenv("VORENTA_TEST_HOST_NETWORK") != nullptr) return false;
  if (unshare(CLONE_NEWNET) != 0) return false;
  privateNetwork = BringLoopbackUp();
  return privateNetwork;
}

bool InPrivateNetwork() {
  return privateNetwork;
}

std::string PrivateUnitAddress() {
  if (!privateNetwork) return {};
  static std::atomic<unsigned> counter{0};
  const unsigned n = counter++;
  const std::string address =
      "10.201." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
  const CommandResult added = RunCommand({"ip", "addr", "add", address + "/32", "dev", "lo"});
  return added.status == 0 ? address : std::string();
}

}  // namespace testsupport
