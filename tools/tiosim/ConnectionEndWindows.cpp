/*
 * Does with Winsock's SD_BOTH what SHUT_RDWR does on POSIX systems.
 */
#include <winsock2.h>

#include "tools/tiosim/ConnectionEnd.h"

namespace tiosim {

void EndBothWays(qintptr descriptor) {
  ::shutdown(static_cast<SOCKET>(descriptor), SD_BOTH);
}

}  // namespace tiosim
