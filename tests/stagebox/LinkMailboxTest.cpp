/*
 * Checks the queue of lines waiting to be sent to a unit. PostLine adds a finished line and
 * PostSet a parameter change, which Take hands out as a set line; both share one order. A new
 * value replaces the one waiting for the same parameter and channel, unless the post asks to keep
 * every value. The program's operator new is replaced to count allocations, because two tests
 * require that posting changes makes none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "stagebox/LinkMailbox.h"

// Counts this thread's allocations while a test asks for it. The sanitizers keep their own
// allocator, whose view of the heap a replacement would blur, so they count nothing; nor does
// MinGW, whose run-time libraries free with another allocator than they allocate.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define VORENTA_COUNTS_ALLOCATIONS 0
#else
#define VORENTA_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Nothing reads this flag where the replacement below is compiled out, hence maybe_unused. Flag
// and counter belong to one thread, so allocations of other threads are not counted.
[[maybe_unused]] thread_local bool countAllocations = false;
thread_local std::size_t allocations = 0;
}  // namespace

#if VORENTA_COUNTS_ALLOCATIONS
// Serves the whole test program, and by default the array form calls it too.
void* operator new(std::size_t size) {
  if (countAllocations) ++allocations;
  // malloc may return null for a size of 0, but operator new must return a valid pointer, so one
  // byte is requested.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The memory comes from malloc, so it has to go back through free; the sized form below must do
// the same.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#endif

namespace {

using tio::TioParameter;

// Take returns false once nothing is waiting, so the mailbox is empty afterwards.
std::vector<std::string> TakeAll(LinkMailbox& mailbox) {
  std::vector<std::string> lines;
  std::string line;
  while (mailbox.Take(line)) lines.push_back(line);
  return lines;
}

void PostGain(LinkMailbox& mailbox, int channel, int value) {
  mailbox.PostSet(TioParameter::Gain, channel, tio::ChannelToXY(16, channel), value);
}

TEST(LinkMailbox, NewestValueWinsAndKeepsThePlaceOfTheFirst) {
  LinkMailbox mailbox;
  PostGain(mailbox, 1, 5);
  mailbox.PostSet(TioParameter::Phantom, 2, {2, 0}, 1);
  // Overwrites the waiting 5 in its first place instead of queueing behind channel 2.
  PostGain(mailbox, 1, 6);
  // Channel 1 again, but another parameter, so it gets a place of its own.
  mailbox.PostSet(TioParameter::HighPass, 1, {1, 0}, 0);
  mailbox.PostSet(TioParameter::Phantom, 2, {2, 0}, 0);
  EXPECT_EQ(TakeAll(mailbox), (std::vector<std::string>{"set IO:Current/InCh/HAGain 1 0 6",
                                                        "set IO:Current/InCh/48VOn 2 0 0",
                                                        "set IO:Current/InCh/HPFOn 1 0 0"}));
  EXPECT_TRUE(mailbox.Empty());
}

TEST(LinkMailbox, LinesAndChangesLeaveInTheOrderTheyWereFirstPosted) {
  LinkMailbox mailbox;
  mailbox.PostLine("prminfo 0");
  PostGain(mailbox, 0, 1);
  mailbox.PostLine("prminfo 1");
  // Leaves before prminfo 1 although it is posted later, because the place was taken by the first
  // gain.
  PostGain(mailbox, 0, 2);
  PostGain(mailbox, 17, 3);  // channel 17 of a 16-wide unit: x 1, y 1
  EXPECT_EQ(TakeAll(mailbox),
            (std::vector<std::string>{"prminfo 0", "set IO:Current/InCh/HAGain 0 0 2", "prminfo 1",
                                      "set IO:Current/InCh/HAGain 1 1 3"}));
}

TEST(LinkMailbox, AChangeTakenIsPostedAfreshBehindTheOthers) {
  LinkMailbox mailbox;
  PostGain(mailbox, 0, 1);
  mailbox.PostSet(TioParameter::Phantom, 0, {0, 0}, 1);
  std::string line;
  ASSERT_TRUE(mailbox.Take(line));
  EXPECT_EQ(line, "set IO:Current/InCh/HAGain 0 0 1");
  // Take has freed the place, so this gain queues behind the phantom change instead of returning
  // to the front.
  PostGain(mailbox, 0, 2);
  EXPECT_EQ(TakeAll(mailbox), (std::vector<std::string>{"set IO:Current/InCh/48VOn 0 0 1",
                                                        "set IO:Current/InCh/HAGain 0 0 2"}));
}

TEST(LinkMailbox, HoldsOnePlacePerParameterAndChannelAndPostsWithoutAllocating) {
  LinkMailbox mailbox;
  const TioParameter parameters[] = {TioParameter::Gain, TioParameter::HighPass,
                                     TioParameter::Phantom};
  // Counting begins after the mailbox is built, so its construction may allocate.
  allocations = 0;
  countAllocations = true;
  for (int round = 0; round < 20; ++round) {
    for (const TioParameter parameter : parameters) {
      for (int channel = 0; channel < LinkMailbox::kChannels; ++channel) {
        // The last round is 19, so each place ends with the value 1.
        mailbox.PostSet(parameter, channel, {channel, 0}, round % 2);
      }
    }
  }
  // Switched off before the checks, whose strings and vectors may allocate.
  countAllocations = false;
  EXPECT_EQ(allocations, 0u);
  const auto lines = TakeAll(mailbox);
  // Twenty rounds leave one line per parameter and channel, in blocks of kChannels lines in the
  // order of the first round.
  ASSERT_EQ(lines.size(), 3u * LinkMailbox::kChannels);
  EXPECT_EQ(lines.front(), "set IO:Current/InCh/HAGain 0 0 1");
  EXPECT_EQ(lines[LinkMailbox::kChannels], "set IO:Current/InCh/HPFOn 0 0 1");
  EXPECT_EQ(lines.back(), "set IO:Current/InCh/48VOn 255 0 1");
}

TEST(LinkMailbox, KeptChangesKeepEveryValueUntilOneWaitsAsTheNewest) {
  using Keep = LinkMailbox::Keep;
  LinkMailbox mailbox;
  mailbox.PostSet(TioParameter::Gain, 5, {5, 0}, 1, Keep::Every);
  mailbox.PostLine("prmnum");
  mailbox.PostSet(TioParameter::Gain, 5, {5, 0}, 2, Keep::Every);
  mailbox.PostSet(TioParameter::Gain, 5, {5, 0}, 3, Keep::Newest);  // the unit fell behind
  mailbox.PostSet(TioParameter::Gain, 5, {5, 0}, 4, Keep::Every);   // must not overtake 3
  mailbox.PostSet(TioParameter::Gain, 5, {5, 0}, 5, Keep::Newest);
  // 1 and 2 were kept singly. 3 opened the place for the newest value, and 4 and 5 were written
  // into it, so only 5 is left of those three.
  EXPECT_EQ(TakeAll(mailbox),
            (std::vector<std::string>{"set IO:Current/InCh/HAGain 5 0 1", "prmnum",
                                      "set IO:Current/InCh/HAGain 5 0 2",
                                      "set IO:Current/InCh/HAGain 5 0 5"}));
}

TEST(LinkMailbox, KeptChangesBeyondTheirRoomKeepOnlyTheNewest) {
  LinkMailbox mailbox;
  allocations = 0;
  countAllocations = true;
  // The first kKeptChanges posts are kept singly; the last ten share one further place.
  for (std::size_t i = 0; i < LinkMailbox::kKeptChanges + 10; ++i) {
    mailbox.PostSet(TioParameter::Phantom, 1, {1, 0}, static_cast<int>(i % 2),
                    LinkMailbox::Keep::Every);
  }
  countAllocations = false;
  EXPECT_EQ(allocations, 0u);
  const auto lines = TakeAll(mailbox);
  ASSERT_EQ(lines.size(), LinkMailbox::kKeptChanges + 1);
  // The last i is kKeptChanges + 9, so the expected 1 relies on kKeptChanges being even.
  EXPECT_EQ(lines.back(), "set IO:Current/InCh/48VOn 1 0 1") << "the newest value is last";
}

TEST(LinkMailbox, AChannelBeyondItsPlacesTravelsAsALineOfItsOwn) {
  LinkMailbox mailbox;
  // Channels 300 and -1 have no place where a newer value could replace an older one, so 5 and 6
  // both leave, in the order posted.
  mailbox.PostSet(TioParameter::Gain, 300, {300, 0}, 5);
  mailbox.PostSet(TioParameter::Gain, 300, {300, 0}, 6);
  mailbox.PostSet(TioParameter::Gain, -1, {-1, 0}, 7);
  EXPECT_EQ(TakeAll(mailbox), (std::vector<std::string>{"set IO:Current/InCh/HAGain 300 0 5",
                                                        "set IO:Current/InCh/HAGain 300 0 6",
                                                        "set IO:Current/InCh/HAGain -1 0 7"}));
}

// One post of each sort is waiting here: a replaceable change, a kept change and a plain line.
TEST(LinkMailbox, ClearDropsWhatWaitsAndLeavesItUsable) {
  LinkMailbox mailbox;
  PostGain(mailbox, 3, 1);
  mailbox.PostSet(TioParameter::Gain, 4, {4, 0}, 1, LinkMailbox::Keep::Every);
  mailbox.PostLine("prmnum");
  mailbox.Clear();
  EXPECT_TRUE(mailbox.Empty());
  std::string line;
  EXPECT_FALSE(mailbox.Take(line));
  // Uses the same place as before Clear; had it still counted as taken, this change might never be
  // handed out.
  PostGain(mailbox, 3, 2);
  EXPECT_EQ(TakeAll(mailbox), (std::vector<std::string>{"set IO:Current/InCh/HAGain 3 0 2"}));
}

}  // namespace
