// Where the system has no network namespaces, every suite runs on the host's loopback and the
// cases that need a unit address outside it skip, as they do on Linux without root.
#include "tests/support/PrivateNetwork.h"

namespace testsupport {

bool EnterPrivateNetwork() {
  return false;
}

bool InPrivateNetwork() {
  return false;
}

std::string PrivateUnitAddress() {
  return {};
}

}  // namespace testsupport
