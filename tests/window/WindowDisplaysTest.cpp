#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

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
