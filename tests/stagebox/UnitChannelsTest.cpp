/*
 * Plays the unit's side by hand against UnitChannels: a value is asked, the line it yields is
 * queued and marked written, and an answer taken from the queue in sending order settles it.
 * Values the unit tells by itself go in through Holds, whose result says whether the asked value
 * is to be sent again. Time is an argument, so the restore window is tested without sleeping. The
 * last test covers the SentLines queue and the reading of a line's text back into its parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stagebox/SentLines.h"
#include "stagebox/UnitChannels.h"

namespace {

using tio::TioParameter;
using Clock = UnitChannels::Clock;

// A unit's channels driven as the link drives them: each set written as it is asked.
struct Unit {
  UnitChannels channels;
  SentLines sent;

  // The line carries what Ask returned, which may differ from the value asked, so queue and
  // channels both see what really goes to the unit.
  int Set(TioParameter parameter, int channel, int value) {
    const int toSend = channels.Ask(parameter, channel, value);
    const SentLine line{SentLine::Verb::Set, parameter, channel, toSend};
    sent.Sent(line);
    channels.Written(line);
    return toSend;
  }
  void Answer(bool refused = false, const std::string& reason = {}) {
    // An answer names no line, so it belongs to the oldest one still waiting. A failed ASSERT
    // leaves only this helper, not the calling test.
    const std::optional<SentLine> line = sent.Answered();
    ASSERT_TRUE(line);
    channels.Answered(*line, refused, reason);
  }
  AtUnit State(int channel) const { return channels.Report(channel).state; }
  // Taking the notes empties them, so each call shows only what came up since the one before.
  std::vector<UnitNote> Notes() {
    std::vector<UnitNote> notes;
    channels.TakeNotes(notes);
    return notes;
  }
};

TEST(UnitChannels, ASetIsPendingUntilItsAnswerThenAsAskedOrRefused) {
  Unit unit;
  unit.Set(TioParameter::Gain, 2, 30);
  // Two sets are now open on one channel. The state covers both parameters, so the first answer
  // alone cannot settle it.
  unit.Set(TioParameter::Phantom, 2, 1);
  EXPECT_EQ(unit.State(2), AtUnit::Pending);
  unit.Answer();
  EXPECT_EQ(unit.State(2), AtUnit::Pending) << "the +48V is not answered yet";
  unit.Answer();
  EXPECT_EQ(unit.State(2), AtUnit::AsAsked);
  EXPECT_EQ(unit.channels.Report(2).unitGain, 30);
  EXPECT_TRUE(unit.channels.Report(2).unitPhantom);
  EXPECT_TRUE(unit.Notes().empty());

  unit.Set(TioParameter::Gain, 2, 70);
  unit.Answer(true, "InvalidArgument");
  EXPECT_EQ(unit.State(2), AtUnit::Refused);
  EXPECT_EQ(unit.channels.Report(2).unitGain, 30) << "the unit keeps what it had";
  const std::vector<UnitNote> notes = unit.Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, UnitNote::Kind::Refused);
  EXPECT_EQ(notes[0].value, 70);
  EXPECT_EQ(notes[0].text, "InvalidArgument");
  // The 30 told differs from the 70 asked and restoring is on, yet nothing is to be sent: a
  // refusal must not start a round of repeated sets.
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 2, 30, true, Clock::now()))
      << "the read-back of a refused channel is no change at the unit";
  EXPECT_TRUE(unit.Notes().empty());

  unit.Set(TioParameter::Gain, 2, 40);
  EXPECT_EQ(unit.State(2), AtUnit::Pending);
  unit.Answer();
  EXPECT_EQ(unit.State(2), AtUnit::AsAsked);
}

TEST(UnitChannels, GainsStayWithinTheUnitsRangeAndTheChannelIsLimited) {
  Unit unit;
  unit.channels.SetGainRange(-6, 66);
  // Ask clamps to the range, -16 to -6 here, but keeps the asked -16, so a later restore starts
  // from the console's value and not from the clamped one.
  EXPECT_EQ(unit.Set(TioParameter::Gain, 5, -16), -6);
  unit.Answer();
  EXPECT_EQ(unit.State(5), AtUnit::Limited);
  EXPECT_EQ(unit.channels.Report(5).askedGain, -16);
  EXPECT_EQ(unit.channels.AskedValue(TioParameter::Gain, 5), -16) << "what a restore asks again";
  // The channel is limited already, so -10 clamped to -6 adds no note. The 10 below is within
  // range and ends that state, which is why 80 clamped to 66 counts as newly limited and gives the
  // second note.
  EXPECT_EQ(unit.Set(TioParameter::Gain, 5, -10), -6);
  unit.Answer();
  EXPECT_EQ(unit.Set(TioParameter::Gain, 5, 10), 10);
  unit.Answer();
  EXPECT_EQ(unit.State(5), AtUnit::AsAsked);
  EXPECT_EQ(unit.Set(TioParameter::Gain, 5, 80), 66);
  EXPECT_EQ(unit.Set(TioParameter::Phantom, 5, 1), 1);
  const std::vector<UnitNote> notes = unit.Notes();
  ASSERT_EQ(notes.size(), 2u) << "one note each time the channel becomes limited";
  EXPECT_EQ(notes[0].value, -16);
  EXPECT_EQ(notes[0].otherValue, -6);
  EXPECT_EQ(notes[1].value, 80);
  EXPECT_EQ(notes[1].otherValue, 66);

  Unit noRange;
  EXPECT_EQ(noRange.Set(TioParameter::Gain, 5, -16), -16) << "a unit without a range as today";
  // An empty range of 0 to 0 counts as no range. Taken literally it would clamp the 70 to 0.
  noRange.channels.SetGainRange(0, 0);
  EXPECT_EQ(noRange.Set(TioParameter::Gain, 5, 70), 70);
}

TEST(UnitChannels, AChangeAtTheUnitIsToldOnceAndWhatAPendingSetReplacesIsNone) {
  Unit unit;
  unit.Set(TioParameter::Gain, 3, 30);
  // Although 40 differs from the asked 30 and restoring is on, the set under way will overwrite
  // it. Neither a restore nor a note results.
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 40, true, Clock::now()))
      << "the pending set replaces it";
  unit.Answer();
  EXPECT_EQ(unit.State(3), AtUnit::AsAsked);
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 30, false, Clock::now()));
  EXPECT_TRUE(unit.Notes().empty());

  // Restoring is off from here on, so a differing value is only marked and noted, with the unit's
  // 40 as value and the asked 30 as otherValue.
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 40, false, Clock::now()));
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 40, false, Clock::now()));
  EXPECT_EQ(unit.State(3), AtUnit::Changed);
  EXPECT_EQ(unit.channels.Report(3).unitGain, 40);
  std::vector<UnitNote> notes = unit.Notes();
  ASSERT_EQ(notes.size(), 1u) << "the same value told again is no new change";
  EXPECT_EQ(notes[0].kind, UnitNote::Kind::Changed);
  EXPECT_EQ(notes[0].value, 40);
  EXPECT_EQ(notes[0].otherValue, 30);
  // A further value, 41 after 40, is a new change and gets its own note. Going back to the asked
  // 30 then clears the mark without any set being sent.
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 41, false, Clock::now()));
  EXPECT_EQ(unit.Notes().size(), 1u);
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 3, 30, false, Clock::now()));
  EXPECT_EQ(unit.State(3), AtUnit::AsAsked);
  EXPECT_FALSE(unit.channels.Holds(TioParameter::Gain, 9, 12, true, Clock::now()))
      << "a channel the bridge never asked has no console value to differ from";
}

TEST(UnitChannels, RestoresAreBoundedWithinTheirWindow) {
  Unit unit;
  unit.Set(TioParameter::Phantom, 1, 0);
  unit.Answer();
  const Clock::time_point start = Clock::now();
  int restored = 0;
  // Every round uses the same instant, so all of them fall into one window. Ten rounds must be
  // more than kRestoresPerWindow, otherwise the last one would be restored too and the state would
  // not end as Changed.
  for (int i = 0; i < 10; ++i) {
    // Another controller insists on +48V on, and the unit confirms each restore.
    if (unit.channels.Holds(TioParameter::Phantom, 1, 1, true, start)) {
      ++restored;
      unit.Set(TioParameter::Phantom, 1, 0);
      unit.Answer();
    }
  }
  EXPECT_EQ(restored, UnitChannels::kRestoresPerWindow);
  EXPECT_EQ(unit.State(1), AtUnit::Changed) << "what is not restored stays marked";
  // The asked value comes back first, so the next +48V on is a fresh change. At exactly
  // kRestoreWindow after the start the used-up restores no longer count.
  unit.channels.Holds(TioParameter::Phantom, 1, 0, true, start);
  EXPECT_TRUE(
      unit.channels.Holds(TioParameter::Phantom, 1, 1, true, start + UnitChannels::kRestoreWindow));
}

TEST(UnitChannels, ReportsOnlyTheChannelsThatChanged) {
  Unit unit;
  std::vector<ChannelReport> reports;
  // A channel enters the reports when something about it changes, and taking them resets that.
  // Asking and answering therefore give one report each, and untouched channels give none.
  unit.channels.TakeReports(reports);
  EXPECT_TRUE(reports.empty());
  unit.Set(TioParameter::Gain, 7, 20);
  unit.channels.TakeReports(reports);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].channel, 7);
  EXPECT_EQ(reports[0].state, AtUnit::Pending);
  reports.clear();
  unit.Answer();
  unit.channels.TakeReports(reports);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, AtUnit::AsAsked);
  reports.clear();
  unit.channels.Holds(TioParameter::Gain, 7, 20, false, Clock::now());
  unit.channels.TakeReports(reports);
  EXPECT_TRUE(reports.empty()) << "a confirmation of what is known reports nothing";
}

TEST(SentLines, EachLineIsReadBackAsTheLinkBuiltItAndTheQueueIsBounded) {
  struct Case {
    const char* line;
    int extent;
    SentLine::Verb verb;
    int channel;
    int value;
  };
  // The second index counts blocks of extent channels: 5 1 with extent 8 is 5 + 1 * 8 = 13. With
  // extent 0 it adds nothing and the channel stays 5. Lines that concern no single channel, the
  // master +48V among them, read as -1.
  const std::vector<Case> cases = {
      {"set IO:Current/InCh/HAGain 3 0 30", 16, SentLine::Verb::Set, 3, 30},
      {"set IO:Current/InCh/48VOn 5 1 1", 8, SentLine::Verb::Set, 13, 1},
      {"set IO:Current/InCh/HAGain 5 1 -6", 0, SentLine::Verb::Set, 5, -6},
      {"get IO:Current/InCh/HAGain 2 0", 16, SentLine::Verb::Get, 2, 0},
      {"get IO:Current/Dev/48VMasterOn 0 0", 16, SentLine::Verb::Get, -1, 0},
      {"devinfo inputport", 16, SentLine::Verb::Other, -1, 0},
  };
  for (const Case& c : cases) {
    const SentLine sent = ReadSentLine(c.line, c.extent);
    EXPECT_EQ(sent.verb, c.verb) << c.line;
    EXPECT_EQ(sent.channel, c.channel) << c.line;
    EXPECT_EQ(sent.value, c.value) << c.line;
  }

  SentLines lines;
  lines.Sent(ReadSentLine("devinfo inputport", 16));
  lines.Sent(ReadSentLine("set IO:Current/InCh/HAGain 3 0 30", 16));
  EXPECT_EQ(lines.Answered()->verb, SentLine::Verb::Other);
  EXPECT_EQ(lines.Answered()->value, 30);
  EXPECT_FALSE(lines.Answered()) << "an answer to nothing belongs to no line";
  // The loop runs kMostUnanswered + 1 times, one line more than the queue takes. After that no
  // answer can be matched with certainty, so none is given a line until Clear.
  for (std::size_t i = 0; i <= SentLines::kMostUnanswered; ++i) lines.Sent({});
  EXPECT_TRUE(lines.OutOfStep());
  EXPECT_FALSE(lines.Answered());
  lines.Clear();
  lines.Sent({});
  EXPECT_TRUE(lines.Answered()) << "a new connection starts in step";
}

}  // namespace
