/*
 * Checks the error type that carries a system code with its text, and the owner that closes a file
 * descriptor. The error tests compare whole strings, also from four threads at once. The
 * descriptor test passes the ends of a pipe from owner to owner and asks the kernel after each
 * stage whether the number is still open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/SocketError.h"

using platform::FileDescriptor;
using platform::SocketError;

namespace {

// F_GETFD changes nothing and fails on a closed number. The kernel hands out freed numbers again,
// so ask before anything else is opened.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Holds bare numbers and closes nothing itself: a test has to give both ends to a FileDescriptor.
struct Pipe {
  // ASSERT_EQ returns from its function and so can't be used in a constructor; after a failure
  // both ends stay -1.
  Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
  int ends[2] = {-1, -1};
};

TEST(SocketError, CarriesTheCodeAndTheTextTheLogShows) {
  struct Case {
    const char* what;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"Connect to 127.0.0.1", ECONNREFUSED, "Connect to 127.0.0.1: Connection refused"},
      {"Connect to 127.0.0.9", ECANCELED, "Connect to 127.0.0.9: Operation canceled"},
      {"Cannot listen on port 49280", EADDRINUSE,
       "Cannot listen on port 49280: Address already in use"},
      {"Send", ETIMEDOUT, "Send: Connection timed out"},
      {"Could not send the probe", ENETUNREACH, "Could not send the probe: Network is unreachable"},
      {"Send", 4242, "Send: Unknown error 4242"},
  };
  for (const auto& c : cases) {
    const SocketError error(c.what, c.error);
    EXPECT_STREQ(error.what(), c.text);
    EXPECT_EQ(error.code(), std::error_code(c.error, std::system_category()));
    EXPECT_EQ(platform::SystemErrorText(c.what, c.error), c.text);
  }
  // Without a code the text stands alone, with no colon or system message after it, and code()
  // tests as false.
  const SocketError closed("Connection closed by the peer");
  EXPECT_STREQ(closed.what(), "Connection closed by the peer");
  EXPECT_FALSE(closed.code());
}

// The reader, accept and connection threads write their error texts at the same time.
TEST(SocketError, TextsOfSeveralThreadsAtOnceStayTheirOwn) {
  std::vector<std::thread> threads;
  // Each thread counts in an element of its own, so no lock is needed; the counts are read only
  // after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      const int error = 5000 + t;  // unknown codes are the ones formatted into a buffer
      const std::string expected = "Unknown error " + std::to_string(error);
      for (int i = 0; i < 2000; ++i)
        if (platform::SystemErrorMessage(error) != expected) ++wrong[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(FileDescriptor, OnlyTheLastOwnerClosesAndOnlyOnce) {
  Pipe pipe;
  const int readEnd = pipe.ends[0];
  {
    FileDescriptor first(readEnd);
    {
      FileDescriptor moved(std::move(first));
      EXPECT_FALSE(first);
      FileDescriptor assigned;
      assigned = std::move(moved);
      EXPECT_EQ(assigned.get(), readEnd);
      EXPECT_FALSE(moved);
      // The descriptor goes back to the outer owner, so the two inner ones are empty when their
      // scope ends.
      first = std::move(assigned);
    }
    EXPECT_TRUE(IsOpen(readEnd));  // the moved-from owners closed nothing
  }
  EXPECT_FALSE(IsOpen(readEnd));

  FileDescriptor writeEnd(pipe.ends[1]);
  const int released = writeEnd.release();
  // After release() the owner is empty, so this reset has nothing to close.
  writeEnd.reset();
  EXPECT_TRUE(IsOpen(released));  // the caller owns it now
  FileDescriptor again(released);
  // Resetting to -1 closes the held descriptor at once, before the owner goes out of scope.
  again.reset(-1);
  EXPECT_FALSE(IsOpen(released));
}

}  // namespace
