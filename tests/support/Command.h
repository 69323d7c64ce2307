#pragma once

#include <sys/types.h>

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

// A command that runs beside the test, started like RunCommand; its output is read while the test
// waits for it. A command still running when the object goes gets SIGTERM.
class BackgroundCommand {
 public:
  enum class Input { Inherited, Pipe };
  explicit BackgroundCommand(const std::vector<std::string>& arguments,
                             Input input = Input::Inherited);
  ~BackgroundCommand();
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  // Waits a bounded time until the output holds the text.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  const std::string& Output() const { return output_; }
  // Writes to the command's standard input, with Input::Pipe; false when not all of it went.
  bool WriteInput(const std::string& text);
  // Ends the command with SIGTERM; true when it then exited with status 0.
  bool Terminate();

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  int inputFd_ = -1;
  std::string output_;
};

// Waits up to 5 s until the link in the network namespace carries traffic; false when it never
// does. A link carries traffic only a moment after it is set up.
bool WaitForCarrier(const std::string& networkNamespace, const std::string& link);

}  // namespace testsupport
