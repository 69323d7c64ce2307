/*
 * Checks that messages posted to a MessageWindow wait in a queue until ProcessPendingMessages runs
 * its handler on the calling thread, and that a post to a destroyed window returns false.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/WindowMessages.h"
#include "tests/support/Wait.h"

using platform::LPARAM;
using platform::MessageWindow;
using platform::UINT;
using platform::WPARAM;

TEST(WindowMessages, PostsFromAnyThreadArriveOnTheWindowThreadInOrder) {
  std::vector<LPARAM> received;
  std::vector<std::thread::id> threads;
  // The vectors need no lock, because the handler runs on this thread and not on the posting one.
  MessageWindow window([&](UINT, WPARAM, LPARAM l) {
    received.push_back(l);
    threads.push_back(std::this_thread::get_id());
  });
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) platform::PostMessageW(window.Handle(), 0x8034, 1, i);
  });
  poster.join();
  EXPECT_TRUE(received.empty()) << "a post is handled later, never inside the call";
  platform::ProcessPendingMessages();
  ASSERT_EQ(received.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(WindowMessages, PostToAWindowThatIsGoneFailsQuietly) {
  platform::HWND handle;
  {
    MessageWindow window([](UINT, WPARAM, LPARAM) { FAIL() << "handled after destruction"; });
    handle = window.Handle();
    // Accepted but not yet handled when the window goes; the last call below shows that it is then
    // dropped.
    EXPECT_TRUE(platform::PostMessageW(handle, 0x8034, 1, 2));
  }
  EXPECT_FALSE(platform::PostMessageW(handle, 0x8034, 1, 2));
  platform::ProcessPendingMessages();
}
