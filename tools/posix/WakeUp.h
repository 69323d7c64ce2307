#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/FileDescriptor.h"

namespace posix {

class WakeUp;

inline constexpr int kWaitWithoutLimit = -1;

// The whole milliseconds left until `deadline`, 0 once it has passed: a wait's time-out.
int RemainingMs(std::chrono::steady_clock::time_point deadline);

enum class Readiness { Readable, Writable };

enum class WaitEnd {
  Ready,     // a descriptor is ready, or has failed or hung up
  Woken,     // a wake-up is signalled
  TimedOut,  // neither, within the time-out
  Failed,    // the wait itself failed
};

struct WaitResult {
  WaitEnd end;
  std::size_t index = 0;       // Ready: the first ready descriptor; Woken: which wake-up
  int error = 0;               // Failed: the system's error code
  std::uint32_t readyFds = 0;  // Ready: bit i for each ready descriptor i
};

// Waits until one of `fds` is ready or one of `wakes` is signalled, at most `timeoutMs` (negative:
// without limit). A wake-up wins over a descriptor, an earlier wake-up over a later one, so that a
// stop is never missed behind traffic. A signal delivered to the thread does not end the wait.
// Negative descriptors and wake-ups without one are left out.
WaitResult WaitFor(std::span<const int> fds, Readiness readiness,
                   std::span<const WakeUp* const> wakes, int timeoutMs);

// What one thread signals to end another one's wait. It stays signalled until drained, so a
// signal that comes before the wait is not lost. Signal may come from any thread.
class WakeUp {
 public:
  WakeUp() noexcept;
  // 0, or the system's error code when it gave no descriptor: then nothing can be woken.
  int OpenError() const noexcept { return openError_; }

  void Signal() const noexcept;
  void Drain() const noexcept;
  // Until `fd` is readable or this is signalled, at most `timeoutMs` (negative: without limit).
  WaitResult WaitReadable(int fd, int timeoutMs) const;
  int Descriptor() const noexcept { return fd_.get(); }

 private:
  platform::FileDescriptor fd_;
  int openError_ = 0;
};

}  // namespace posix
