/*
 * Reads standard input in chunks and cuts it into lines, polling in short turns so that the stop
 * flag is noticed.
 */
#include "tools/tiosim/InputLines.h"

#include <poll.h>
#include <unistd.h>

namespace tiosim {

void ReadInputLines(const std::function<void(const std::string&)>& take,
                    const std::atomic<bool>& stop) {
  std::string pending;
  while (!stop) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 200) <= 0) continue;
    char chunk[1024];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    // A chunk may hold several lines or part of one; the rest waits in pending.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) take(line);
    }
  }
}

}  // namespace tiosim
