/*
 * Checks the words shown for the status strip and the channel grid, as tool tips and as accessible
 * descriptions. The fixture starts the program, shows its window and sends help events straight to
 * a display, so no real pointer is needed. Tests change slots and channels through the bridge,
 * then compare the tip's text, which is read back from Qt's single global tool tip. Because that
 * tip outlives the hover that raised it, tests that expect no tip hide the old one first.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include "controller/SlotStatus.h"
#include "platform/widgets/PaintBox.h"
#include "tests/support/Wait.h"
#include "tests/support/program/ProgramFixture.h"
#include "tests/window/WindowParts.h"
#include "window/DisplayGeometry.h"
#include "window/DisplayGlance.h"

using testsupport::WaitUntil;

namespace {

// Right and bottom lie one past the last pixel, hence the subtraction: a box on columns 0 to 34
// has right 35 and its middle at (0 + 35 - 1) / 2 = 17.
QPoint Centre(const platform::Rect& r) {
  return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
}

platform::Rect ClientOf(const QWidget& display) {
  return {0, 0, display.width(), display.height()};
}

class WindowGlance : public testsupport::ProgramFixture {
 protected:
  // Waits until the window is exposed, so the displays have their final size and place before a
  // test works out hover points from them.
  MainWindow& StartShown() {
    Start();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  QWidget* Strip() { return testsupport::StatusStrip(*window); }
  QWidget* Grid() { return testsupport::Grid(*window); }

  // The tool tip a user gets when the pointer rests at this point of the display.
  std::string Hover(QWidget* display, QPoint at) {
    // sendEvent delivers before it returns, so the tip's state can be read on the next line. If
    // the display shows nothing for this point, a tip still visible from an earlier hover would be
    // returned instead; HoverAfresh rules that out.
    QHelpEvent event(QEvent::ToolTip, at, display->mapToGlobal(at));
    QApplication::sendEvent(display, &event);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  }
  // The same, from no tool tip shown (one that is hidden lingers for a moment).
  std::string HoverAfresh(QWidget* display, QPoint at) {
    QToolTip::hideText();
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, 2000));
    return Hover(display, at);
  }
  // Slots count from 0 here but from 1 in the texts: slot 1 reads "TIO 2".
  std::string HoverSlot(int slot) {
    return Hover(Strip(), Centre(mainwindow::StatusBoxRects(ClientOf(*Strip()))[slot]));
  }
  // The grid has eight cells to a row, so channel index 17 lies in row 2, column 1, both counted
  // from 0.
  std::string HoverChannel(int n) {
    return Hover(Grid(), Centre(mainwindow::GridCellRect(ClientOf(*Grid()), n / 8, n % 8)));
  }
  // A display without an accessible interface gives an empty string, which fails the comparison
  // instead of crashing the test.
  static std::string Describe(QWidget* display, QAccessible::Text kind) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(display);
    return accessible ? accessible->text(kind).toStdString() : std::string();
  }
  // Empty parts are kept, so a stray line break at the end of a description would show up as an
  // extra line in the size checks.
  static QStringList Lines(const std::string& text) {
    return QString::fromStdString(text).split('\n');
  }
};

TEST_F(WindowGlance, AStatusBoxTellsItsSlotAddressAndStateInWords) {
  struct Case {
    std::string address;
    int status;
    const char* expected;
  };
  using namespace controller;
  // The same status, kSlotNotRunning, stands behind four different texts: the address decides
  // whether the slot is unassigned, malformed, not IPv4 or merely without connection. The cases
  // share one slot, so both address and status are set for each, leaving nothing from the case
  // before.
  const std::vector<Case> cases = {
      {"", kSlotNotRunning, "TIO 2: not assigned"},
      {"1.2.3", kSlotNotRunning, "TIO 2: 1.2.3 - not a valid address"},
      {"localhost", kSlotNotRunning, "TIO 2: localhost - not an IPv4 address"},
      {"192.168.0.12", kSlotStarted, "TIO 2: 192.168.0.12 - connecting, not ready yet"},
      {"192.168.0.12", kSlotReadyMasterOff,
       "TIO 2: 192.168.0.12 - ready, +48V master off, all 32 values as the console's"},
      {"192.168.0.12", kSlotReadyMasterOn,
       "TIO 2: 192.168.0.12 - ready, +48V master on, all 32 values as the console's"},
      {"192.168.0.12", kSlotNotRunning, "TIO 2: 192.168.0.12 - no connection"},
  };
  StartShown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    bridge->Slots().SetAddress(1, c.address);
    bridge->Slots().SetStatus(1, c.status);
    EXPECT_EQ(HoverSlot(1), c.expected);
  }
}

// A unit that refuses its connection: with AutoReconnect its link keeps trying, without it the
// slot waits for "Start TIO".
TEST_F(WindowGlance, AFailedUnitSaysWhetherItsLinkTriesAgain) {
  for (const int autoReconnect : {1, 0}) {
    SCOPED_TRACE(autoReconnect);
    const std::string refusing = testsupport::UniqueLoopbackAddress();  // nothing listens there
    // Stored before the start, so that this run of the program begins with these values. The key's
    // number counts from 0, so TIO_IP_3 is the unit that the log and the tip call 4.
    StoreString("TIO_IP_3", refusing);
    StoreInteger("AutoReconnect", autoReconnect);
    StartShown();
    ASSERT_TRUE(
        WaitForLog(QString::fromStdString("!-- PROBLEM 4 " + refusing + ": connection refused")));
    const std::string expected = "TIO 4: " + refusing +
                                 (autoReconnect ? " - no connection, trying again"
                                                : " - no connection, waiting for Start TIO");
    // Polled, because the slot's state may settle a little after the log line appears.
    EXPECT_TRUE(WaitUntil([&] { return HoverSlot(3) == expected; })) << HoverSlot(3);
    // Ends this run so that the next pass can start the program again with the other AutoReconnect
    // value.
    Stop();
  }
}

TEST_F(WindowGlance, AGridCellTellsItsChannelSlotInputGainPhantomAndPad) {
  struct Case {
    int n;
    int gain;
    bool phantom;
    bool pad;
    const char* expected;
  };
  // With 16 inputs to a unit, index 40 is unit 40 / 16 + 1 = 3 and input 40 % 16 + 1 = 9. With the
  // pad on, the text adds the gain less 16, so 10 becomes -6 and 0 becomes -16; with it off, the
  // addition is left out.
  const std::vector<Case> cases = {
      {0, 42, false, false, "Channel 1 - TIO 1 input 1: gain 42, +48V off, pad off"},
      {17, 10, false, true,
       "Channel 18 - TIO 2 input 2: gain 10 (the unit receives -6), +48V off, pad on"},
      {40, 30, true, false, "Channel 41 - TIO 3 input 9: gain 30, +48V on, pad off"},
      {63, 0, true, true,
       "Channel 64 - TIO 4 input 16: gain 0 (the unit receives -16), +48V on, pad on"},
  };
  // With the grid's updating switched off, a tip taken from the last painted values would miss the
  // Store calls below, so the comparison tells the two sources apart.
  StoreInteger("UpdateValueDisplay", 0);
  StartShown();
  ASSERT_FALSE(window->PopupMenu()->actions()[0]->isChecked()) << "Update Value Display is off";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    bridge->Bank().Store(c.n, c.gain, c.phantom, c.pad);
    EXPECT_EQ(HoverChannel(c.n), c.expected) << "the bank as it is, not the grid's last image";
  }
}

TEST_F(WindowGlance, BetweenTheBoxesAndCellsThereIsNoToolTip) {
  StartShown();
  // The documented geometry: the first two status boxes end at column 34 and start at 47; the
  // grid's first two columns of cells end at 21 and start at 23.
  EXPECT_EQ(HoverAfresh(Strip(), {40, 10}), "");
  // Column 34 is the last of the first box. The next check takes column 47 and row 35, the
  // top-left column and the bottom row of the second box, so an edge that is off by one pixel
  // fails.
  EXPECT_EQ(HoverAfresh(Strip(), {34, 10}), "TIO 1: not assigned");
  EXPECT_EQ(HoverAfresh(Strip(), {47, 35}), "TIO 2: not assigned");
  EXPECT_EQ(HoverAfresh(Grid(), {22, 10}), "");
  EXPECT_TRUE(HoverAfresh(Grid(), {23, 10}).starts_with("Channel 2 - ")) << "the second cell";
}

TEST_F(WindowGlance, AToolTipGoesOnceThePointerMovesOffItsBoxOrCellInsideTheDisplay) {
  struct Case {
    const char* name;
    bool grid;
    QPoint on;
    QPoint off;  // in the same display, between the boxes or cells
  };
  const std::vector<Case> cases = {
      {"status box", false, {10, 10}, {40, 10}},
      {"grid cell", true, {10, 10}, {22, 10}},
  };
  StartShown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* display = c.grid ? Grid() : Strip();
    // There must be a tip to begin with, or the wait for its disappearance would pass without
    // proving anything.
    ASSERT_NE(HoverAfresh(display, c.on), "");
    // The event carries the local and the matching global position, with no button held, as a
    // plain pointer move does.
    QMouseEvent moved(QEvent::MouseMove, c.off, display->mapToGlobal(c.off), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(display, &moved);
    // Qt hides a tip after a short delay, so its absence is waited for rather than checked at
    // once.
    EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, 2000));
  }
}

TEST_F(WindowGlance, ScreenReadersReadTheDisplaysInTheToolTipsWords) {
  StartShown();
  bridge->Slots().SetAddress(0, "127.0.0.21");
  bridge->Slots().SetStatus(0, controller::kSlotReadyMasterOn);
  bridge->Bank().Store(17, 10, false, true);

  EXPECT_EQ(Describe(Strip(), QAccessible::Name), "TIO status");
  const QStringList boxes = Lines(Describe(Strip(), QAccessible::Description));
  ASSERT_EQ(boxes.size(), 4);
  // Compares against the tip itself, so a change of wording in one place but not the other fails
  // here.
  for (int s = 0; s < 4; ++s) EXPECT_EQ(boxes[s].toStdString(), HoverSlot(s)) << s;
  EXPECT_EQ(boxes[0].toStdString(),
            "TIO 1: 127.0.0.21 - ready, +48V master on, all 32 values as the console's");

  EXPECT_EQ(Describe(Grid(), QAccessible::Name), "Channel values");
  const QStringList channels = Lines(Describe(Grid(), QAccessible::Description));
  ASSERT_EQ(channels.size(), 64);
  EXPECT_EQ(channels[17].toStdString(), HoverChannel(17));

  // Nothing is hovered or repainted on purpose in between: the description asked for next must
  // already reflect the reported problem.
  bridge->Slots().ReportProblem(0, "connection refused");
  EXPECT_EQ(Lines(Describe(Strip(), QAccessible::Description))[0].toStdString(),
            "TIO 1: 127.0.0.21 - no connection")
      << "read as it is now";
}

}  // namespace
