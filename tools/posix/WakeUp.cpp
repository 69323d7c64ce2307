/*
 * Waits on descriptors with poll and lets another thread cut the wait short through an eventfd.
 * Signal adds to the eventfd's counter, which makes it readable, and WaitFor watches it alongside
 * the caller's descriptors. Nothing here drains it after a wait, so later waits return Woken at
 * once until the caller calls Drain.
 */
#include "tools/posix/WakeUp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace posix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxWatched = 8;

}  // namespace

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions: with 0.9 ms left the result is 0.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

WaitResult WaitFor(std::span<const int> fds, Readiness readiness,
                   std::span<const WakeUp* const> wakes, int timeoutMs) {
  // On the stack: readers wait once per line, and a wait allocates nothing.
  std::array<pollfd, kMaxWatched> watched{};
  // Wake-ups fill the first slots, descriptors the rest: with two wake-ups, descriptor 0 sits in
  // slot 2. More than eight together are refused with EINVAL.
  const std::size_t count = wakes.size() + fds.size();
  if (count > watched.size()) return {WaitEnd::Failed, 0, EINVAL};
  std::size_t next = 0;
  for (const WakeUp* wake : wakes) watched[next++] = {wake->Descriptor(), POLLIN, 0};
  const short events = readiness == Readiness::Readable ? POLLIN : POLLOUT;
  for (const int fd : fds) watched[next++] = {fd, events, 0};

  // Fixed once, so a wait restarted after a signal gets only the time still left. A negative
  // time-out never uses it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int ready;
  do {
    ready = poll(watched.data(), count, timeoutMs < 0 ? -1 : RemainingMs(deadline));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return {WaitEnd::Failed, 0, errno};
  for (std::size_t i = 0; i < wakes.size(); ++i)
    if (watched[i].revents != 0) return {WaitEnd::Woken, i};
  WaitResult result{WaitEnd::TimedOut};
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (watched[wakes.size() + i].revents == 0) continue;
    // Only the first ready descriptor sets the index, while each one sets its bit: if 1 and 2 are
    // ready, index is 1 and readyFds is 6.
    if (result.end != WaitEnd::Ready) result = {WaitEnd::Ready, i};
    result.readyFds |= std::uint32_t{1} << i;
  }
  return result;
}

// Non-blocking, so Drain returns at once when nothing was signalled.
WakeUp::WakeUp() noexcept : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) openError_ = errno;
}

void WakeUp::Signal() const noexcept {
  if (!fd_) return;
  const std::uint64_t one = 1;
  while (write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read sets the counter back to zero, so several signals since the last drain count as one.
void WakeUp::Drain() const noexcept {
  if (!fd_) return;
  std::uint64_t count;
  [[maybe_unused]] const ssize_t n = read(fd_.get(), &count, sizeof count);
}

WaitResult WakeUp::WaitReadable(int fd, int timeoutMs) const {
  const WakeUp* const self[] = {this};
  return WaitFor({&fd, 1}, Readiness::Readable, self, timeoutMs);
}

}  // namespace posix
