/*
 * Runs the whole program against simulated units and checks what becomes of a slot's link when its
 * unit stops, starts late, stops reading, answers garbage or is missed by a scan. Units and stored
 * settings come first, because the program reads them as it starts; the link is disturbed only
 * once the slot is up. Verdicts combine the program's log and slot status with the lines and
 * connections the simulated unit counted. The last tests use addresses behind a pulled cable to
 * measure how long the window thread stalls and how fast the program exits.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "controller/SlotStatus.h"
#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"
#include "tools/tiosim/DiscoveryResponder.h"

using faulttest::UnitCable;
using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

// Lines a unit with the simulator's defaults (8 parameters) receives before the push.
constexpr int kLinesBeforePush = 9 + 8;
// With the 17 lines before it, one complete start comes to 65 lines; the waits and the deaf unit's
// limit are built on that sum.
constexpr int kPushLines = 48;
// A scan window a test waits out at once: what follows its end is under test, not its length.
constexpr int kShortScanMs = 200;

// Links that heal themselves: the whole program against simulated units, with real time.
class UnitLinks : public testsupport::UnitsFixture {
 protected:
  // Slots count from 0 but the log counts from 1, so slot 0 gives "TIO 1 " and the address. The
  // rest must bring its own leading space.
  QString SlotText(int slot, const std::string& address, const std::string& rest) const {
    return QString::fromStdString("TIO " + std::to_string(slot + 1) + " " + address + rest);
  }
  QString ConnectedAgain(int slot) const {
    return SlotText(slot, UnitAddress(slot), " connected again");
  }
  // Compares only the start of a line, for messages whose end varies, such as the reason after
  // "not ready within 5 s: ".
  int CountLogPrefix(const QString& prefix) const {
    const QStringList lines = Log();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
  }

  // The unit of the slot starts again on its address, as after a power cycle.
  void RestartUnit(int slot) {
    // A copy, because the assignment below destroys the old unit together with its options. The
    // old unit stops first since both use the same address and port.
    const tiosim::Options options = Unit(slot).GetOptions();
    Unit(slot).Stop();
    units[slot] = std::make_unique<tiosim::SimulatedUnit>(options);
    // A fatal failure here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to end the test too.
    ASSERT_TRUE(Unit(slot).Start()) << Unit(slot).LastError();
  }
  // The unit ready and its push whole; the window's events run meanwhile.
  bool WaitForPush(int slot, int timeoutMs = 5000) {
    return WaitUntil(
        [&] {
          // The count belongs to the simulated unit object: a replaced unit starts from zero,
          // while one that is merely connected again keeps its total. After a second start this
          // condition is therefore already met by the first.
          return controller::IsReady(bridge->SlotStatus(slot)) &&
                 Unit(slot).LineCount() >= std::size_t{kLinesBeforePush + kPushLines};
        },
        timeoutMs);
  }
};

TEST_F(UnitLinks, AUnitKilledAndStartedAgainGetsTheChangesMadeWhileAwayFiveTimesInARow) {
  AddUnit(0);
  StoreInteger("Pad 5", 0);
  StartProgram();
  ASSERT_TRUE(WaitForPush(0));
  ConnectConsole();
  for (int cycle = 1; cycle <= 5; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const tiosim::Options options = Unit(0).GetOptions();
    Unit(0).Stop();
    // The log keeps the lines of earlier cycles, so the total must equal the cycle number: exactly
    // one problem line for each loss.
    ASSERT_TRUE(WaitUntil([&] { return CountLog(Problem(0)) == cycle; }));
    EXPECT_EQ(bridge->SlotStatus(0), 0);
    // Gains 31 to 35, a new one each cycle, so a push that still carried the previous cycle's
    // value would fail the check on channel 5.
    const std::uint32_t gain = 30 + static_cast<std::uint32_t>(cycle);
    // The unit is away at this point, so the value can reach it only through the push after its
    // return.
    ASSERT_NO_FATAL_FAILURE(SetGainFromConsole(5, gain));
    Pump(1200);  // long enough for retries that find nobody
    EXPECT_EQ(CountLog(Problem(0)), cycle) << "no line per attempt";
    EXPECT_EQ(bridge->SlotStatus(0), 0) << "red while retries cannot connect";

    units[0] = std::make_unique<tiosim::SimulatedUnit>(options);
    ASSERT_TRUE(Unit(0).Start()) << Unit(0).LastError();
    ASSERT_TRUE(WaitForPush(0)) << "served again with no user action";
    std::vector<std::string> lines = Unit(0).ReceivedLines();
    // Keeps just the opening lines for the comparison. A list that was too short would be filled
    // up with empty strings and so still differ.
    lines.resize(testsupport::kTioStartLines.size());
    EXPECT_EQ(lines, testsupport::kTioStartLines);
    EXPECT_EQ(SetLines(0), ExpectedPush(0));
    EXPECT_EQ(Unit(0).Channel(5).gain, static_cast<int>(gain));
    ASSERT_TRUE(WaitUntil([&] { return CountLog(ConnectedAgain(0)) == cycle; }));
    const QStringList log = Log();
    // Earlier cycles left the same text in the log; the last one belongs to this cycle.
    const qsizetype again = log.lastIndexOf(ConnectedAgain(0));
    ASSERT_LT(again + 1, log.size());
    EXPECT_TRUE(log[again + 1].startsWith(QString::fromStdString("Tio-Id: 1  " + UnitAddress(0))))
        << "the readiness line follows: " << log[again + 1].toStdString();
  }
  // A start of a unit that was not lost since is no return.
  ChooseStartTio();
  // The unit object of the fifth cycle has already counted one start of 65 lines, so the second is
  // complete at 130.
  EXPECT_TRUE(WaitUntil([&] {
    return Unit(0).LineCount() >= std::size_t{2 * (kLinesBeforePush + kPushLines)};
  })) << "Start TIO serves the unit once more";
  EXPECT_EQ(CountLog(ConnectedAgain(0)), 5);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
  Stop();
  EXPECT_EQ(StoredInteger("AutoReconnect"), 1) << "a missing value counts as 1 and is written";
}

TEST_F(UnitLinks, AUnitThatStartsOnlyAfterTheProgramIsServed) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  options.port = 49280;
  // The unit must not exist yet when the program starts, so its address is entered by hand, once
  // for the fixture and once in the settings.
  addresses[1] = options.address;
  StoreString("TIO_IP_1", options.address);
  StartProgram();
  ASSERT_TRUE(WaitForLog(Problem(1)));
  // Leaves time for further attempts to fail before the unit exists; the count at the end shows
  // that they added no second problem line.
  Pump(700);
  units[1] = std::make_unique<tiosim::SimulatedUnit>(options);
  ASSERT_TRUE(Unit(1).Start()) << Unit(1).LastError();
  ASSERT_TRUE(WaitForPush(1));
  EXPECT_EQ(SetLines(1), ExpectedPush(1));
  EXPECT_TRUE(WaitForLog(ConnectedAgain(1)));
  EXPECT_EQ(CountLog(Problem(1)), 1);
}

TEST_F(UnitLinks, WithAutoReconnectZeroALostUnitWaitsForStartTio) {
  StoreInteger("AutoReconnect", 0);
  AddUnit(2);
  StartProgram();
  ASSERT_TRUE(WaitForPush(2));
  Unit(2).Stop();
  ASSERT_TRUE(WaitForLog(Problem(2)));
  // The replacement is a new object whose connection count starts at zero, so a single retry
  // during the pause below would show.
  ASSERT_NO_FATAL_FAILURE(RestartUnit(2));
  Pump(2500);
  EXPECT_EQ(Unit(2).ConnectionCount(), 0) << "nothing is retried";
  EXPECT_EQ(bridge->SlotStatus(2), 0);
  EXPECT_FALSE(LogHas(ConnectedAgain(2)));

  ChooseStartTio();
  EXPECT_TRUE(WaitForPush(2));
  Stop();
  EXPECT_EQ(StoredInteger("AutoReconnect"), 0);
}

// Gaps between the lines a unit receives while measuring is on; shared with the unit's thread.
struct LineGaps {
  std::atomic<bool> measuring{false};
  // 0 means that no line has been seen since the reset, so the next one only starts the
  // measurement.
  std::atomic<std::int64_t> lastAtMs{0};
  std::atomic<std::int64_t> longestMs{0};

  static std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Runs for each line the unit receives. Lines at 1000, 1030 and 1130 ms give gaps of 30 and 100,
  // and longestMs ends at 100. Comparing and storing longestMs are separate steps, which relies on
  // one thread making these calls.
  void Seen() {
    const std::int64_t now = NowMs();
    const std::int64_t before = lastAtMs.exchange(now);
    if (measuring && before != 0 && now - before > longestMs) longestMs = now - before;
  }
};

TEST_F(UnitLinks, AUnitThatStopsReadingHoldsUpNeitherTheConsoleNorASecondUnit) {
  // Shared ownership, because the unit belongs to the fixture and its callback can outlive this
  // test's local variables.
  auto gaps = std::make_shared<LineGaps>();
  AddUnit(0, [gaps](tiosim::Options& o) {
    testsupport::TakeEveryConsoleGain(o);
    o.onLine = [gaps](const std::string&) { gaps->Seen(); };
  });
  // The unit takes its whole start and push, 65 lines, and so becomes ready before it stops
  // reading.
  AddUnit(1, [](tiosim::Options& o) { o.deafAfterLines = kLinesBeforePush + kPushLines; });
  StoreInteger("Pad 3", 0);
  StartProgram();
  ASSERT_TRUE(WaitForPush(0));
  ASSERT_TRUE(WaitForPush(1));
  ConnectConsole();

  // Cleared before measuring begins, so that the quiet time between the push and the stream does
  // not count as a gap.
  gaps->lastAtMs = 0;
  gaps->measuring = true;
  std::atomic<bool> streaming{true};
  std::atomic<bool> deafFailed{false};
  std::thread stream([&] {
    // Bounded in count and time: enough to fill the deaf unit's buffers many times over. The
    // healthy unit gets every 16th record, so that a slow build does not make it a slow unit.
    // Once the deaf unit has failed, more records would only lengthen what a loaded machine must
    // still work through before the last one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::uint32_t i = 0;
         i < 400000 && !deafFailed && std::chrono::steady_clock::now() < deadline; ++i) {
      // Four words make a record, with the channel third and the gain fourth. Channels 16 to 31
      // lie on the deaf unit and channel 3 on the healthy one. Both records go out when i is a
      // multiple of 16, otherwise only the first four words.
      const std::uint32_t words[] = {50000, 8, 16 + i % 16, i % 200, 50000, 8, 3, i % 200};
      if (!console.Send(words, i % 16 == 0 ? 8 : 4)) break;
      // A loaded machine decodes more slowly than the console sends; no more than 4096 records in
      // flight keep the last one from queueing behind seconds of them.
      if (i % 4096 == 4095) {
        // The healthy unit's latest record was sent 15 steps ago: at i = 4095 that was i = 4080,
        // whose gain is 4080 % 200 = 80. Seeing 80 at the unit shows that it has caught up.
        const int lastToHealthy = static_cast<int>((i - 15) % 200);
        while (Unit(0).Channel(3).gain != lastToHealthy && !deafFailed &&
               std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // The stream only uses gains 0 to 199, so 222 at the unit can come from nothing but this last
    // record.
    const std::uint32_t last[] = {50000, 8, 3, 222};
    console.Send(last, 4);
    streaming = false;
  });
  const bool done = WaitUntil(
      [&] {
        // The log is read on the test's own thread; the sending thread learns of the failure
        // through the atomic flag.
        if (LogHas(Problem(1))) deafFailed = true;
        return !streaming && Unit(0).Channel(3).gain == 222;
      },
      40000);
  gaps->measuring = false;
  // Joined before the first ASSERT, since an early return would destroy a thread that is still
  // joinable and end the whole test process.
  stream.join();
  ASSERT_TRUE(done) << "the healthy unit ends with the console's last value";
  EXPECT_TRUE(WaitForLog(Problem(1))) << "the deaf unit's writes stalled and it counts as failed";
  EXPECT_EQ(bridge->Gain(3), 222);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected")) << "the console stays connected";
  // A generous bound for a loaded machine; the figure itself is in the bench.
  EXPECT_LT(gaps->longestMs.load(), 700) << "the healthy unit waited for the deaf one";
}

TEST_F(UnitLinks, AScanThatMissesAConfiguredUnitTakesItsBoxOffReadyUntilItIsServedAgain) {
  scanListenMs = kShortScanMs;
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitForPush(0));
  bridge->ScanForUnits();
  // The drop to 0 has to be seen first; otherwise the ready state from before the scan would
  // satisfy the next wait.
  EXPECT_TRUE(WaitUntil([&] { return bridge->SlotStatus(0) == 0; }, 3000))
      << "the scan closed the unit's link, yet its box is " << bridge->SlotStatus(0);
  EXPECT_TRUE(WaitReady(0, 10000)) << "the unit still answers at its address";
  // One connection from the start and one after the scan.
  EXPECT_EQ(Unit(0).ConnectionCount(), 2);
}

TEST_F(UnitLinks, WithAutoReconnectZeroAUnitTheScanMissedWaitsForStartTio) {
  StoreInteger("AutoReconnect", 0);
  scanListenMs = kShortScanMs;
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitForPush(0));
  bridge->ScanForUnits();
  // Only after the scan has ended does the absence of a new connection say anything about retries.
  ASSERT_TRUE(WaitForLog("***")) << "the scan's listening ends";
  Pump(1500);
  EXPECT_EQ(Unit(0).ConnectionCount(), 1) << "nothing is retried";
  EXPECT_EQ(bridge->SlotStatus(0), 0);

  ChooseStartTio();
  EXPECT_TRUE(WaitUntil([&] { return Unit(0).ConnectionCount() == 2; }));
  EXPECT_TRUE(WaitReady(0));
}

TEST_F(UnitLinks, AFoundUnitThatIsNoSlotsUnitLeavesTio1sBoxAlone) {
  tiosim::Options options;
  // A found unit's address is never a loopback address.
  options.address = testsupport::PrivateUnitAddress();
  if (options.address.empty()) GTEST_SKIP() << "needs the test's own network namespace";
  options.port = 49280;
  // With this switch on, an answer wrongly credited to TIO 1 would have something to show in slot
  // 0's status.
  options.master48 = true;
  tiosim::SimulatedUnit stranger(options);
  ASSERT_TRUE(stranger.Start()) << stranger.LastError();
  AddUnit(1);
  StartProgram();
  ASSERT_TRUE(WaitForPush(1));
  bridge->ScanForUnits();
  // Only the discovery reply is faked; the connection that follows reaches the real listening unit
  // started above.
  fakeScanner->Deliver(BuildDiscoveryReply(
      {options.address, {0x00, 0xA0, 0xDE, 0x10, 0x20, 9}, "Yamaha", "Tio1608-D", std::nullopt}));
  ASSERT_TRUE(WaitUntil([&] {
    return CountLogPrefix("Found unit " + QString::fromStdString(options.address)) == 1;
  })) << "the found unit is asked who it is";
  // Gives a wrong status or a stray push time to appear before both are ruled out.
  Pump(500);
  EXPECT_EQ(bridge->SlotStatus(0), 0) << "TIO 1 has no address, and its master switch is on";
  EXPECT_EQ(stranger.ReceivedLines(), testsupport::kTioStartLines);
  stranger.Stop();
}

TEST_F(UnitLinks, AUnitAnsweringGarbageIsLoggedAndRetried) {
  AddUnit(0, [](tiosim::Options& o) { o.garbageAnswers = true; });
  StartProgram();
  const QString notReady = SlotText(0, UnitAddress(0), " not ready within 5 s: ");
  // The message is due only after 5 s, hence the longer limit.
  ASSERT_TRUE(WaitUntil([&] { return CountLogPrefix(notReady) == 1; }, 10000));
  EXPECT_TRUE(WaitForLog(Problem(0)));
  EXPECT_TRUE(WaitUntil([&] { return Unit(0).ConnectionCount() >= 2; }, 3000)) << "retried";
  EXPECT_FALSE(controller::IsReady(bridge->SlotStatus(0)));
  EXPECT_EQ(CountLog(Problem(0)), 1);
  EXPECT_TRUE(SetLines(0).empty()) << "nothing is pushed to a unit that never became ready";
}

TEST_F(UnitLinks, AUnitReportingNoInputsIsLoggedOnce) {
  AddUnit(3, [](tiosim::Options& o) { o.inputs = 0; });
  StartProgram();
  const QString noInputs = SlotText(3, UnitAddress(3), " reports no inputs");
  ASSERT_TRUE(WaitForLog(noInputs));
  // Counts after a pause, so that a repeated line arriving a little later is caught.
  EXPECT_EQ(CountLogAfterPause(noInputs), 1);
}

// The window thread while four slots connect to addresses that never answer.
class UnreachableSlots : public UnitLinks {
 protected:
  void SetUp() override {
    if (!cable.Usable()) GTEST_SKIP() << "needs a network namespace of its own: " << cable.Error();
    // With the cable pulled, a connect gets no answer at all, not a quick refusal, and has to run
    // into its time limit.
    ASSERT_TRUE(cable.Pull());
    for (int s = 0; s < 4; ++s) StoreString("TIO_IP_" + std::to_string(s), Beyond(s));
    StoreString("MyIp", UnitCable::LocalAddress());
    StoreInteger("Savestart", 0);
  }
  static std::string Beyond(int slot) { return UnitCable::AddressBeyond(slot); }

  // Runs the window thread's events until every slot's connect failed once more; the longest
  // time between two ticks of a 10 ms timer on that thread.
  qint64 LongestStallMsUntilFourMoreProblems(int problemsBefore) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    // A blocked thread delays the tick, so the time since the previous one shows the stall: ticks
    // at 10, 20 and 520 ms give 500.
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(10);
    // At start-up this wait begins before the queued Start has made the window, hence the check
    // for it.
    EXPECT_TRUE(WaitUntil(
        [&] { return window && CountLogPrefix("!-- PROBLEM ") >= problemsBefore + 4; }, 15000));
    // Includes a stall that no later tick has recorded yet.
    return std::max(longest, clock.elapsed() - last);
  }

  UnitCable cable;
};

TEST_F(UnreachableSlots, TheWindowAnswersAtStartUpAndAfterStartTio) {
  // Queued, so that Start itself runs inside the measured event loop. A single connect that
  // blocked for its 2 s would break the 1000 ms bound.
  QTimer::singleShot(0, [&] { Start({UnitCable::LocalAddress()}); });
  EXPECT_LT(LongestStallMsUntilFourMoreProblems(0), 1000) << "at start-up";
  for (int s = 0; s < 4; ++s) EXPECT_TRUE(LogHas(ProblemLine(s, Beyond(s), "no answer in 2 s")));

  const int problems = CountLogPrefix("!-- PROBLEM ");
  QTimer::singleShot(0, [&] { bridge->RestartSlots(); });
  EXPECT_LT(LongestStallMsUntilFourMoreProblems(problems), 1000) << "after \"Start TIO\"";
}

TEST_F(UnreachableSlots, ExitDuringTheConnectsIsImmediateAndWritesTheSettings) {
  VorentaProcess vorenta;
  vorenta.configHome.StoreInteger("PORT", testsupport::FreeTcpPort());
  vorenta.configHome.StoreInteger("Savestart", 0);
  vorenta.configHome.StoreString("MyIp", UnitCable::LocalAddress());
  for (int s = 0; s < 4; ++s)
    vorenta.configHome.StoreString("TIO_IP_" + std::to_string(s), Beyond(s));
  vorenta.Start("Vorenta");
  // This line shows that the connects have begun, so the signal arrives in the middle of them.
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError,
                                    {QByteArray::fromStdString("Starting TIO 1 " + Beyond(0))}))
      << vorenta.Errors().toStdString();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_LT(clock.elapsed(), 1500) << "connects of 2000 ms were under way";
  EXPECT_TRUE(vorenta.ExitedCleanly()) << vorenta.Errors().toStdString();
  // The test never stored this value, so finding it shows that the program wrote its settings.
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 7"), 10) << "the shutdown order still ran";
}

}  // namespace
