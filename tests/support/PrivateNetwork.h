#pragma once

namespace testsupport {

// Moves the calling process into a new network namespace whose only interface is loopback, up.
// Must run before any thread exists. False where that is not allowed (not root); the tests then
// stay on the host's loopback.
bool EnterPrivateNetwork();

// Whether the process runs in such a namespace.
bool InPrivateNetwork();

}  // namespace testsupport
