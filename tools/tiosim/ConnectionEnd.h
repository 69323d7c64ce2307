#pragma once

#include <QtGlobal>

namespace tiosim {

// Ends both directions of the connection but keeps its descriptor, as a unit that closes it
// does: the peer gets an orderly end even while unread data waits, which a close would turn
// into a reset.
void EndBothWays(qintptr descriptor);

}  // namespace tiosim
