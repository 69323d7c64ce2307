#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CommandResult {
  int status;          // the exit status; -1 when it did not run or did not exit
  std::string output;  // standard output and standard error together
};

// Runs a command and waits for it. posix_spawn, not fork: a fork from a threaded process confuses
// the thread sanitizer.
CommandResult RunCommand(const std::vector<std::string>& arguments);

// Waits up to 5 s until the link in the network namespace carries traffic; false when it never
// does. A link carries traffic only a moment after it is set up.
bool WaitForCarrier(const std::string& networkNamespace, const std::string& link);

}  // namespace testsupport
