/*
 * Covers the question asked before a scan that would cut off connected units. Each test starts the
 * program with units in chosen slots, triggers the menu item, and then looks at the recorded
 * dialog, the log, the fake scanner and the units' connections. Answers must be queued before the
 * item is triggered, because the tests inspect the outcome straight afterwards. Without a queued
 * answer the tests expect no scan.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QRegularExpression>
#include <initializer_list>

#include "controller/SlotStatus.h"
#include "platform/Dialogs.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

const QString kTwoUnitsQuestion =
    "A scan closes the connections to the 2 connected units for about 6 s. Scan now?";

// "Show Tio List" chosen from the window's menu while units may be serving a show.
class ScanQuestion : public testsupport::UnitsFixture {
 protected:
  // The window with a ready unit in each of the given slots.
  void StartWithUnits(std::initializer_list<int> filled) {
    // Units are added before the program starts, and the second loop waits for every one of them.
    // Without that wait, the number of connected units in the question would depend on timing.
    for (int s : filled) AddUnit(s);
    StartProgram();
    for (int s : filled) ASSERT_TRUE(WaitReady(s)) << "slot " << s;
  }
  void ChooseShowTioList() {
    window->findChild<QAction*>(QStringLiteral("showTioList"))->trigger();
  }
  bool Scanned() const { return LogHas(testsupport::LogLine::Starting("*** Start Tio Scanning")); }
};

TEST_F(ScanQuestion, NoTheDefaultKeepsEveryUnitConnectedAndTheLogAsItWas) {
  StartWithUnits({0, 2});
  // Taken after the units are ready, so later lines can only come from the menu choice or from
  // what follows it.
  const QStringList before = Log();

  ChooseShowTioList();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  const auto& asked = dialogs.messagesShown[0];
  EXPECT_EQ(asked.text, kTwoUnitsQuestion);
  EXPECT_EQ(asked.caption, "Show Tio List");
  // The low four bits hold the choice of buttons and are compared as one number; the default
  // button is a separate flag and is tested on its own.
  EXPECT_EQ(asked.flags & 0xF, platform::kYesNo);
  EXPECT_NE(asked.flags & platform::kDefaultSecond, 0u) << "No is the default";

  // Gives a scan or a disconnect that starts late the time to show up, so that the checks for
  // \"nothing happened\" carry weight.
  Pump(300);
  EXPECT_EQ(Log(), before);
  EXPECT_EQ(fakeScanner->openings, 0) << "no scan";
  for (int s : {0, 2}) {
    EXPECT_TRUE(controller::IsReady(bridge->SlotStatus(s))) << "slot " << s;
    EXPECT_EQ(Unit(s).ConnectionCount(), 1) << "slot " << s;
    EXPECT_TRUE(Unit(s).HasConnection()) << "slot " << s;
  }
}

TEST_F(ScanQuestion, YesScansAndItsMappingNamesTheSlotsTio1To4) {
  // Ten minutes, far longer than the test runs, so the scan does not end by itself. The test ends
  // it explicitly with EndScanWindow once it has seen the connections close.
  scanListenMs = 600000;
  StartWithUnits({0, 2});
  dialogs.messageAnswers.push_back(platform::kAnsweredYes);

  ChooseShowTioList();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  ASSERT_TRUE(Scanned());
  // Startup had already written lines, so finding the scan line first means they are gone.
  EXPECT_TRUE(Log().first().startsWith("*** Start Tio Scanning")) << "the log was cleared";
  EXPECT_EQ(fakeScanner->openings, 1);
  EXPECT_TRUE(WaitUntil([&] { return !Unit(0).HasConnection() && !Unit(2).HasConnection(); }))
      << "the scan closed the units' connections";

  bridge->Guarded([this] { bridge->EndScanWindow(); });
  const QStringList log = Log();
  // Takes the last mapping header in the log; lastIndexOf gives -1 if there is none, which the
  // next assertion catches.
  const int header = log.lastIndexOf(QRegularExpression(R"(^\*\*\* Current Mapping \S.* \*\*\*$)"));
  ASSERT_GE(header, 0);
  // Five lines must follow the header: one for each of the four slots and the closing \"***\".
  // Each slot covers 16 channels, so slot 2, shown as TIO 3, has 33 to 48.
  ASSERT_GT(log.size(), header + 5);
  EXPECT_EQ(log.mid(header + 1, 5),
            (QStringList{"TIO 1: 1 - 16: Not Mapped", "TIO 2: 17 - 32: Not Mapped",
                         "TIO 3: 33 - 48: Not Mapped", "TIO 4: 49 - 64: Not Mapped", "***"}));
}

TEST_F(ScanQuestion, OneConnectedUnitIsNamedInTheSingular) {
  StartWithUnits({1});
  ChooseShowTioList();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].text,
            "A scan closes the connection to the 1 connected unit for about 6 s. Scan now?");
  EXPECT_FALSE(Scanned());
}

TEST_F(ScanQuestion, WithNoUnitConnectedItScansAtOnce) {
  // A slot whose unit is not there: its link only tries to connect.
  StoreString("TIO_IP_0", testsupport::UniqueLoopbackAddress());
  StartProgram();
  // Waits until the link for slot 0 has been started. Otherwise the test could pass merely because
  // nothing had been set up yet, rather than because a link that is still connecting does not
  // count as connected.
  ASSERT_TRUE(WaitForLog(testsupport::LogLine::Starting("Starting TIO 1")));

  ChooseShowTioList();
  EXPECT_TRUE(dialogs.messagesShown.empty());
  EXPECT_TRUE(Scanned());
  EXPECT_EQ(fakeScanner->openings, 1);
}

}  // namespace
