#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Runs the event loop for the given time.
void Pump(int ms);

// A loopback address of its own for this test process (127.x.y.z), so that tests running side by
// side never share a unit address.
std::string UniqueLoopbackAddress();
// A TCP port that was free on loopback a moment ago.
int FreeTcpPort();
// Listens on every IPv4 address at the port, as another program would; the socket, or -1 when it
// cannot.
int HoldTcpPort(int port);

}  // namespace testsupport
