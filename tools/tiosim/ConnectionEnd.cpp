/*
 * Shuts down both directions of a POSIX socket without closing it.
 */
#include "tools/tiosim/ConnectionEnd.h"

#include <sys/socket.h>

namespace tiosim {

void EndBothWays(qintptr descriptor) {
  ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
}

}  // namespace tiosim
