#pragma once

#include <string>

namespace testsupport {

// Moves the calling process into a new network namespace whose only interface is loopback, up.
// Must run before any thread exists. False where that is not allowed (not root); the tests then
// stay on the host's loopback.
bool EnterPrivateNetwork();

// Whether the process runs in such a namespace.
bool InPrivateNetwork();

// A new address of this process's private network that is no loopback address (10.201.x.y, put on
// its loopback interface), for a unit that discovery must be able to find; empty outside a private
// network, where a test may configure no such address.
std::string PrivateUnitAddress();

}  // namespace testsupport
