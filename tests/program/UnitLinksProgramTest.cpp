#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/TioLines.h"
#include "tests/support/UnitsFixture.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/DiscoveryResponder.h"

using faulttest::UnitCable;
using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

// Lines a unit with the simulator's defaults (8 parameters) receives before the push.
constexpr int kLinesBeforePush = 9 + 8;
constexpr int kPushLines = 48;

// Links that heal themselves: the whole program against simulated units, with real time.
class UnitLinks : public testsupport::UnitsFixture {
 protected:
  QString SlotText(int slot, const std::string& address, const std::string& rest) const {
    return QString::fromStdString("TIO " + std::to_string(slot + 1) + " " + address + rest);
  }
  QString Problem(int slot) const {
    return QString::fromStdString("!-- PROBLEM " + std::to_string(slot + 1) + " " +
                                  UnitAddress(slot));
  }
  QString ConnectedAgain(int slot) const {
    return SlotText(slot, UnitAddress(slot), " connected again");
  }
  int CountLogPrefix(const QString& prefix) const {
    const QStringList lines = Log();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
  }

  // The unit of the slot starts again on its address, as after a power cycle.
  void RestartUnit(int slot) {
    const tiosim::Options options = Unit(slot).GetOptions();
    Unit(slot).Stop();
    units[slot] = std::make_unique<tiosim::SimulatedUnit>(options);
    ASSERT_TRUE(Unit(slot).Start()) << Unit(slot).LastError();
  }
  // The unit ready and its push whole; the window's events run meanwhile.
  bool WaitForPush(int slot, int timeoutMs = 5000) {
    return WaitUntil(
        [&] {
          return (bridge->SlotStatus(slot) & 2) != 0 &&
                 Unit(slot).LineCount() >= std::size_t{kLinesBeforePush + kPushLines};
        },
        timeoutMs);
  }

  void ChooseStartTio() {
    for (QAction* action : window->PopupMenu()->actions()) {
      if (action->text() == "Start TIO") return action->trigger();
    }
    FAIL() << "no \"Start TIO\" item";
  }

  void SetGainFromConsole(int n, std::uint32_t value) {
    SendWords({50000, 8, static_cast<std::uint32_t>(n), value});
    ASSERT_TRUE(WaitUntil([&] { return bridge->Werte(n) == value; }));
  }
};

// Gaps between the lines a unit receives while measuring is on; shared with the unit's thread.
struct LineGaps {
  std::atomic<bool> measuring{false};
  std::atomic<std::int64_t> lastAtMs{0};
  std::atomic<std::int64_t> longestMs{0};

  static std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Seen() {
    const std::int64_t now = NowMs();
    const std::int64_t before = lastAtMs.exchange(now);
    if (measuring && before != 0 && now - before > longestMs) longestMs = now - before;
  }
};

TEST_F(UnitLinks, AUnitThatStopsReadingHoldsUpNeitherTheConsoleNorASecondUnit) {
  auto gaps = std::make_shared<LineGaps>();
  AddUnit(0,
          [gaps](tiosim::Options& o) { o.onLine = [gaps](const std::string&) { gaps->Seen(); }; });
  AddUnit(1, [](tiosim::Options& o) { o.deafAfterLines = kLinesBeforePush + kPushLines; });
  StoreInteger("Pad 3", 0);
  StartProgram();
  ASSERT_TRUE(WaitForPush(0));
  ASSERT_TRUE(WaitForPush(1));
  ConnectConsole();

  gaps->lastAtMs = 0;
  gaps->measuring = true;
  std::atomic<bool> streaming{true};
  std::thread stream([&] {
    // Bounded in count and time: enough to fill the deaf unit's buffers many times over. The
    // healthy unit gets every 16th record, so that a slow build does not make it a slow unit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::uint32_t i = 0; i < 400000 && std::chrono::steady_clock::now() < deadline; ++i) {
      const std::uint32_t words[] = {50000, 8, 16 + i % 16, i % 200, 50000, 8, 3, i % 200};
      if (!console.Send(words, i % 16 == 0 ? 8 : 4)) break;
    }
    const std::uint32_t last[] = {50000, 8, 3, 222};
    console.Send(last, 4);
    streaming = false;
  });
  const bool done = WaitUntil([&] { return !streaming && Unit(0).Channel(3).gain == 222; }, 40000);
  gaps->measuring = false;
  stream.join();
  ASSERT_TRUE(done) << "the healthy unit ends with the console's last value";
  EXPECT_TRUE(WaitForLog(Problem(1))) << "the deaf unit's writes stalled and it counts as failed";
  EXPECT_EQ(bridge->Werte(3), 222);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected")) << "the console stays connected";
  // A generous bound for a loaded machine; the figure itself is in the bench.
  EXPECT_LT(gaps->longestMs.load(), 700) << "the healthy unit waited for the deaf one";
}

// The window thread while four slots connect to addresses that never answer.
class UnreachableSlots : public UnitLinks {
 protected:
  void SetUp() override {
    if (!cable.Usable()) GTEST_SKIP() << "needs a network namespace of its own: " << cable.Error();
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
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    tick.start(10);
    EXPECT_TRUE(WaitUntil(
        [&] { return window && CountLogPrefix("!-- PROBLEM ") >= problemsBefore + 4; }, 15000));
    return std::max(longest, clock.elapsed() - last);
  }

  UnitCable cable;
};

TEST_F(UnreachableSlots, TheWindowAnswersAtStartUpAndAfterStartTio) {
  QTimer::singleShot(0, [&] { Start({UnitCable::LocalAddress()}); });
  EXPECT_LT(LongestStallMsUntilFourMoreProblems(0), 1000) << "at start-up";
  for (int s = 0; s < 4; ++s)
    EXPECT_TRUE(
        LogHas(QString::fromStdString("!-- PROBLEM " + std::to_string(s + 1) + " " + Beyond(s))));

  const int problems = CountLogPrefix("!-- PROBLEM ");
  QTimer::singleShot(0, [&] { bridge->StartTIO1Click(); });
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
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError,
                                    {QByteArray::fromStdString("Starting TIO 1 " + Beyond(0))}))
      << vorenta.Errors().toStdString();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_LT(clock.elapsed(), 1500) << "connects of 2000 ms were under way";
  EXPECT_TRUE(vorenta.ExitedCleanly()) << vorenta.Errors().toStdString();
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 7"), 10) << "the shutdown order still ran";
}

}  // namespace
