#pragma once

namespace tiosim {

// Readies the command for its system's stop requests (SIGINT and SIGTERM, or Ctrl+C and the
// console's close); before any thread starts.
void PrepareStopRequests();
// Returns once a stop is requested.
void WaitForStopRequest();

}  // namespace tiosim
