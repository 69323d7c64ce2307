#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <string>
#include <vector>

#include "controller/ChannelBank.h"
#include "platform/widgets/PaintBox.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"
#include "tests/support/widgets/Colours.h"
#include "tests/window/WindowParts.h"
#include "window/DisplayGeometry.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

using namespace testsupport::colours;

class WindowDisplays : public testsupport::UnitsFixture {
 protected:
  MainWindow& StartShown() {
    Start();
    window->show();
    Pump(100);
    return *window;
  }
  // A pixel inside grid cell n, away from its text and frame.
  platform::Argb GridPixel(int n) {
    platform::PaintBox* grid = testsupport::Grid(*window);
    const platform::Rect cell = mainwindow::GridCellRect(grid->ClientRect(), n / 8, n % 8);
    return grid->Buffer().Pixel(cell.left + 2, cell.top + 2);
  }
  // The console's records for channel n, and the wait until the bank holds them.
  void SetFromConsole(int n, std::uint32_t gain, bool phantom, bool pad) {
    const auto channel = static_cast<std::uint32_t>(n);
    SendWords({50000, 8, channel, gain, 50003, 8, channel, phantom ? 1U : 0U, 50004, 8, channel,
               pad ? 1U : 0U});
    ASSERT_TRUE(WaitUntil([&] {
      return bridge->Gain(n) == gain && bridge->Phantom(n) == phantom && bridge->Pad(n) == pad;
    }));
  }
  platform::Argb StatusPixel(int slot) {
    platform::PaintBox* strip = testsupport::StatusStrip(*window);
    const auto boxes = mainwindow::StatusBoxRects(strip->ClientRect());
    return strip->Buffer().Pixel(boxes[slot].left + 5, boxes[slot].top + 5);
  }
};

TEST_F(WindowDisplays, CheckingUpdateValueDisplayRepaintsAtOnceAndUncheckedLeavesTheGrid) {
  StartShown();
  ConnectConsole();
  SetFromConsole(0, 10, true, true);
  Pump(100);
  EXPECT_NE(GridPixel(0), kRed) << "unchecked: the grid keeps its last image";

  window->ToggleValueDisplay();
  ASSERT_TRUE(WaitUntil([&] { return GridPixel(0) == kRed; }));

  window->ToggleValueDisplay();
  SetFromConsole(1, 10, true, false);
  Pump(200);
  EXPECT_NE(GridPixel(1), kRed);
}

TEST_F(WindowDisplays, ConsoleChangesRepaintTheGridWhileChecked) {
  StartShown();
  ConnectConsole();
  window->ToggleValueDisplay();
  SetFromConsole(63, 0, true, false);
  EXPECT_TRUE(WaitUntil([&] { return GridPixel(63) == kRed; }));
}

TEST_F(WindowDisplays, ASlotThatFailsChangesColourWithoutAResize) {
  StartShown();
  bridge->Slots().SetStatus(1, 3);
  ASSERT_TRUE(WaitUntil([&] { return StatusPixel(1) == kGreen; }));
  bridge->Slots().ReportProblem(1, "connection refused");
  EXPECT_TRUE(WaitUntil([&] { return StatusPixel(1) == kRed; }));
}

// The top right pixel inside cell n's frame: the drift mark's corner, never reached by digits.
platform::Argb MarkCorner(const MainWindow& window, int n) {
  platform::PaintBox* grid = testsupport::Grid(window);
  const platform::Rect cell = mainwindow::GridCellRect(grid->ClientRect(), n / 8, n % 8);
  return grid->Buffer().Pixel(cell.right - 2, cell.top + 1);
}

std::vector<int> MarkedChannels(const MainWindow& window) {
  std::vector<int> marked;
  for (int n = 0; n < 64; ++n) {
    if (MarkCorner(window, n) == kBlack) marked.push_back(n);
  }
  return marked;
}

QStringList Descriptions(const MainWindow& window, QWidget* display) {
  return window.DisplayDescription(display).split('\n');
}

TEST_F(WindowDisplays, AChangeAtTheUnitMarksItsCellAndTheTipsSayWhat) {
  AddUnit(1);
  StartProgram();
  window->show();
  ASSERT_TRUE(WaitReady(1));
  QWidget* strip = testsupport::StatusStrip(*window);
  QWidget* grid = testsupport::Grid(*window);
  const QString agreed = "TIO 2: " + QString::fromStdString(UnitAddress(1)) +
                         " - ready, +48V master off, all 32 values as the console's";
  ASSERT_TRUE(WaitUntil([&] { return Descriptions(*window, strip)[1] == agreed; }))
      << Descriptions(*window, strip)[1].toStdString();
  Pump(100);
  EXPECT_EQ(MarkedChannels(*window), std::vector<int>{}) << "nothing marked while all agree";

  const int n = 16 + 3;
  const int asked = controller::EffectiveGain(bridge->Gain(n), bridge->Pad(n));
  const int held = asked == 40 ? 41 : 40;
  ASSERT_TRUE(Unit(1).ChangeHere("gain 3 " + std::to_string(held)).problem.empty());
  ASSERT_TRUE(WaitUntil([&] { return MarkedChannels(*window) == std::vector<int>{n}; }))
      << "marked: " << testing::PrintToString(MarkedChannels(*window));
  const std::string tip = Descriptions(*window, grid)[n].toStdString();
  EXPECT_TRUE(tip.ends_with("; the console asks " + std::to_string(asked) + ", the unit holds " +
                            std::to_string(held) + ": changed at the unit"))
      << tip;
  EXPECT_TRUE(Descriptions(*window, strip)[1].endsWith(", 1 value differs"))
      << Descriptions(*window, strip)[1].toStdString();
}

TEST_F(WindowDisplays, PopupShowsSlotAddressesAndTheSavedStartSwitch) {
  Start();  // no stored Savestart: the switch is on
  bridge->Slots().SetAddress(3, "10.0.0.7");
  window->UpdateMenu();
  QList<QAction*> items = window->PopupMenu()->actions();
  QStringList captions;
  for (QAction* item : items) captions << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(captions,
            (QStringList{"Update Value Display", "-", "TIO 1 nicht zugeordnet",
                         "TIO 2 nicht zugeordnet", "TIO 3 nicht zugeordnet", "TIO 4: 10.0.0.7",
                         "Show TIO Messages", "-", "Show Tio List", "-", "Start TIO",
                         "Send the Console's Values Again", "-", "Save Start"}));
  QAction* saveStartItem = testsupport::SaveStartItem(*window);
  EXPECT_TRUE(saveStartItem->isChecked());
  saveStartItem->trigger();
  EXPECT_TRUE(saveStartItem->isChecked()) << "choosing Save Start changes nothing";
}

}  // namespace
