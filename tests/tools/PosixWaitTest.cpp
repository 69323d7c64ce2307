/*
 * Checks how waits on descriptors and wake-ups end. Pipes stand in for connections: a byte written
 * to one end makes the other readable. The first test follows one wake-up through signal, wait and
 * drain; the second waits on two pipes and two wake-ups at once.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/FileDescriptor.h"
#include "tools/posix/WakeUp.h"

using platform::FileDescriptor;
using posix::WaitEnd;
using posix::WakeUp;

namespace {

// Closes nothing itself; each test hands both ends to FileDescriptor objects.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
  int ends[2] = {-1, -1};
};

TEST(PosixWait, WakeUpEndsAWaitBeforeAnyTrafficAndStaysUntilDrained) {
  Pipe pipe;
  const FileDescriptor readEnd(pipe.ends[0]);
  const FileDescriptor writeEnd(pipe.ends[1]);
  const WakeUp wake;
  ASSERT_EQ(wake.OpenError(), 0);
  ASSERT_EQ(write(writeEnd.get(), "x", 1), 1);

  wake.Signal();  // before the wait: not lost
  EXPECT_EQ(wake.WaitReadable(readEnd.get(), posix::kWaitWithoutLimit).end, WaitEnd::Woken);
  // The second wait ends the same way, as waiting does not use up the signal; only Drain lets the
  // waiting byte show.
  EXPECT_EQ(wake.WaitReadable(readEnd.get(), 0).end, WaitEnd::Woken);
  wake.Drain();
  EXPECT_EQ(wake.WaitReadable(readEnd.get(), 0).end, WaitEnd::Ready);
  char byte;
  ASSERT_EQ(read(readEnd.get(), &byte, 1), 1);
  EXPECT_EQ(wake.WaitReadable(readEnd.get(), 0).end, WaitEnd::TimedOut);

  // The pipe is empty now, so only the signal can end this wait, whether it comes before or during
  // it.
  std::thread stopper([&] { wake.Signal(); });
  EXPECT_EQ(wake.WaitReadable(readEnd.get(), posix::kWaitWithoutLimit).end, WaitEnd::Woken);
  stopper.join();
}

TEST(PosixWait, WakeUpTellsEveryReadyDescriptorAndWhichWakeUpCame) {
  Pipe first;
  Pipe second;
  const FileDescriptor ends[] = {FileDescriptor(first.ends[0]), FileDescriptor(first.ends[1]),
                                 FileDescriptor(second.ends[0]), FileDescriptor(second.ends[1])};
  ASSERT_EQ(write(ends[1].get(), "x", 1), 1);
  ASSERT_EQ(write(ends[3].get(), "x", 1), 1);
  const int readEnds[] = {ends[0].get(), ends[2].get()};
  const WakeUp abort;
  const WakeUp wake;
  const WakeUp* const wakes[] = {&abort, &wake};

  const auto ready = posix::WaitFor(readEnds, posix::Readiness::Readable, wakes, 0);
  EXPECT_EQ(ready.end, WaitEnd::Ready);
  EXPECT_EQ(ready.index, 0u);
  // One bit for each ready descriptor: both pipes hold a byte, so bits 0 and 1 are set.
  EXPECT_EQ(ready.readyFds, 0b11u);

  // Signalled in the reverse of their order in the array, to show that position decides and not
  // time.
  wake.Signal();
  abort.Signal();
  const auto woken = posix::WaitFor(readEnds, posix::Readiness::Readable, wakes, 0);
  EXPECT_EQ(woken.end, WaitEnd::Woken);
  EXPECT_EQ(woken.index, 0u);  // the earlier wake-up wins
}

}  // namespace
