/*
 * Runs external programs for tests, either to their end with the output collected or in the
 * background with output awaited piece by piece. Both ways start through Spawn, which merges
 * standard output and error into one pipe, and are reaped through WaitForChild. A background
 * command keeps its process and pipe ends until Terminate or the destructor releases them.
 */
#include "tests/support/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Starts the command with its standard output and error on a pipe whose read end it returns (-1
// when there is none), and, when inputFd is given, its standard input on a pipe whose write end it
// returns there; the spawn's error number, 0 when it started.
int Spawn(const std::vector<std::string>& arguments, pid_t& child, int& outputFd,
          int* inputFd = nullptr) {
  int pipeFds[2];
  int inputFds[2] = {-1, -1};
  outputFd = -1;
  if (inputFd && pipe2(inputFds, O_CLOEXEC) != 0) return errno;
  // Close-on-exec keeps the pipe ends from leaking into children. The dup2 copies made below lack
  // that flag, so the child keeps just its standard streams.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    const int error = errno;
    if (inputFd) {
      close(inputFds[0]);
      close(inputFds[1]);
    }
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd) posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reading would never reach end of file after
  // the child exits.
  close(pipeFds[1]);
  outputFd = pipeFds[0];
  if (inputFd) {
    close(inputFds[0]);
    *inputFd = inputFds[1];
  }
  if (spawned != 0) child = -1;
  return spawned;
}

// Gives the exit code, or -1 when a signal ended the child. A wait interrupted by a signal is
// repeated.
int WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& arguments) {
  pid_t child = -1;
  int outputFd = -1;
  const int spawned = Spawn(arguments, child, outputFd);
  // No read end means that the pipe itself failed. After a failed spawn the pipe exists but has no
  // writer, so the loop below ends at once.
  if (outputFd < 0) return {-1, std::strerror(spawned)};
  std::string output;
  char buffer[512];
  ssize_t n;
  while ((n = read(outputFd, buffer, sizeof buffer)) > 0) output.append(buffer, n);
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  close(outputFd);
  if (spawned != 0) return {-1, arguments[0] + ": " + std::strerror(spawned)};
  return {WaitForChild(child), output};
}

BackgroundCommand::BackgroundCommand(const std::vector<std::string>& arguments, Input input) {
  const int spawned = Spawn(arguments, pid_, outputFd_, input == Input::Pipe ? &inputFd_ : nullptr);
  if (spawned != 0) output_ = arguments[0] + ": " + std::strerror(spawned);
}

BackgroundCommand::~BackgroundCommand() {
  Terminate();
  if (outputFd_ >= 0) close(outputFd_);
  if (inputFd_ >= 0) close(inputFd_);
}

bool BackgroundCommand::WriteInput(const std::string& text) {
  if (inputFd_ < 0) return false;
  const ssize_t n = write(inputFd_, text.data(), text.size());
  return n == static_cast<ssize_t>(text.size());
}

bool BackgroundCommand::WaitForOutput(const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Output is kept across calls, so text that arrived earlier or was split between two reads is
  // found too.
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd readable{outputFd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[512];
    const ssize_t n = read(outputFd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// True only if the program handles SIGTERM and exits with 0. Resetting pid_ makes a second call,
// such as the destructor's, harmless.
bool BackgroundCommand::Terminate() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  const int status = WaitForChild(pid_);
  pid_ = -1;
  return status == 0;
}

bool WaitForCarrier(const std::string& networkNamespace, const std::string& link) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls for up to five seconds; a failing ip command, for instance while the link does not exist
  // yet, just means another try.
  while (std::chrono::steady_clock::now() < deadline) {
    const CommandResult shown =
        RunCommand({"ip", "-n", networkNamespace, "-o", "link", "show", link});
    if (shown.status == 0 && shown.output.find("LOWER_UP") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testsupport
