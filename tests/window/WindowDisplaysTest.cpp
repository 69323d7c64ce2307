/*
 * Runs the whole program with its window and checks that the grid, the status strip, the menu and
 * the descriptions follow the controller's state. Changes come in as console records, as direct
 * calls on the bridge, from stored settings or from a simulated unit. The results are read from
 * the paint boxes' buffers, either as single pixels or as a full image compared with a fresh
 * painting of the bank. Repaints can lag behind a change, so expected changes are awaited, while
 * expected stillness is checked after a fixed pause.
 */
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
#include "window/MainWindowLayout.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

using namespace testsupport::colours;

class WindowDisplays : public testsupport::UnitsFixture {
 protected:
  // The short pause lets the first paint happen, so the buffers hold an image before a test reads
  // them.
  MainWindow& StartShown() {
    Start();
    window->show();
    Pump(100);
    return *window;
  }
  // A pixel inside grid cell n, away from its text and frame.
  platform::Argb GridPixel(int n) {
    platform::PaintBox* grid = testsupport::Grid(*window);
    // Channels run row by row: channel 20 is row 20 / 8 = 2, column 20 % 8 = 4.
    const platform::Rect cell = mainwindow::GridCellRect(grid->ClientRect(), n / 8, n % 8);
    return grid->Buffer().Pixel(cell.left + 2, cell.top + 2);
  }
  // The console's records for channel n, and the wait until the bank holds them.
  void SetFromConsole(int n, std::uint32_t gain, bool phantom, bool pad) {
    const auto channel = static_cast<std::uint32_t>(n);
    // Three records of four words each: a number naming the kind, 8, the channel, and the value.
    // As the wait below shows, 50000 sets the gain, 50003 the +48V switch and 50004 the pad.
    SendWords({50000, 8, channel, gain, 50003, 8, channel, phantom ? 1U : 0U, 50004, 8, channel,
               pad ? 1U : 0U});
    ASSERT_TRUE(WaitUntil([&] {
      return bridge->Gain(n) == gain && bridge->Phantom(n) == phantom && bridge->Pad(n) == pad;
    }));
  }
  QAction& UpdateValuesItem() const {
    return *window->findChild<QAction*>(QStringLiteral("updateValues"));
  }
  // The grid as the paint code draws the bank as it is now.
  platform::ArgbImage BankAsPainted() const {
    controller::BankSnapshot values;
    // Reads the bank at the moment of the call, so a caller that waits for a match has to call
    // this again on each try, or it would compare with an outdated picture.
    bridge->CopyBankTo(values);
    platform::ArgbImage painted;
    painted.SetSize(177, 146);
    mainwindow::PaintValueGrid(painted, values, mainwindow::FormColor32(*window),
                               mainwindow::FormTextColor32(*window));
    return painted;
  }
  // The cell's value drawn as one line of text with the font's own spacing.
  platform::ArgbImage PlainDigits(const platform::Rect& client, const platform::Rect& cell,
                                  int value) const {
    platform::ArgbImage plain;
    plain.SetSize(client.Width(), client.Height());
    // Uses the window's own colours, so that a match with the real grid depends on the shape of
    // the digits alone.
    plain.Clear(mainwindow::FormColor32(*window));
    plain.SetTextColor(mainwindow::FormTextColor32(*window));
    plain.DrawText(cell, platform::kAlignCentre | platform::kAlignMiddle | platform::kSingleLine,
                   QString::number(value));
    return plain;
  }
  // Inside the pad frame.
  static bool SameCell(const platform::ArgbImage& a, const platform::ArgbImage& b,
                       const platform::Rect& cell) {
    for (int y = cell.top + 1; y < cell.bottom - 1; ++y)
      for (int x = cell.left + 1; x < cell.right - 1; ++x)
        if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
  }
  // The columns of a cell that hold ink: the first and the last with any, and how many runs the
  // columns with strokes form.
  struct InkColumns {
    int first = -1;
    int last = -1;
    int strokeRuns = 0;
  };
  static InkColumns InkColumnsOf(const platform::ArgbImage& image, const platform::Rect& cell,
                                 platform::Argb background) {
    InkColumns ink;
    bool inRun = false;
    for (int x = cell.left; x < cell.right; ++x) {
      bool inked = false;
      bool stroked = false;
      for (int y = cell.top; y < cell.bottom; ++y) {
        const platform::Argb pixel = image.Pixel(x, y);
        // Without this the pad's frame would count as ink in every column, and first and last
        // would always be the cell's edges.
        if (pixel == kDarkBlue) continue;  // the pad frame
        // Two thresholds are at work. Any deviation from the background counts towards first and
        // last, so even a faint edge must stay inside the cell. Only dark pixels count as strokes,
        // so two digits whose faint edges touch are still seen as separate.
        inked |= pixel != background;
        stroked |= IsStroke(pixel, background);
      }
      if (inked && ink.first < 0) ink.first = x;
      if (inked) ink.last = x;
      // A run is counted where it begins. Columns that go dark, faint, dark make two runs.
      if (stroked && !inRun) ++ink.strokeRuns;
      inRun = stroked;
    }
    return ink;
  }
  // Darker than half way to black: a stroke, not the faint edge of one.
  static bool IsStroke(platform::Argb pixel, platform::Argb background) {
    // On a background with a gray value of 240, for example, a pixel counts as a stroke below 120.
    return qGray(pixel) < qGray(background) / 2;
  }

  platform::Argb StatusPixel(int slot) {
    platform::PaintBox* strip = testsupport::StatusStrip(*window);
    const auto boxes = mainwindow::StatusBoxRects(strip->ClientRect());
    return strip->Buffer().Pixel(boxes[slot].left + 5, boxes[slot].top + 5);
  }
};

TEST_F(WindowDisplays, CheckingUpdateValueDisplayRepaintsAtOnceAndUncheckedLeavesTheGrid) {
  // Stored before the start, because the switch is on when nothing is stored.
  StoreInteger("UpdateValueDisplay", 0);
  StartShown();
  ConnectConsole();
  SetFromConsole(0, 10, true, true);
  // The bank already holds the new values at this point; the pause gives an unwanted repaint the
  // chance to appear.
  Pump(100);
  EXPECT_NE(GridPixel(0), kRed) << "unchecked: the grid keeps its last image";

  window->ToggleValueDisplay();
  ASSERT_TRUE(WaitUntil([&] { return GridPixel(0) == kRed; }));

  window->ToggleValueDisplay();
  // Uses a channel that was not red before. Channel 0 would prove nothing, as it still shows red
  // from the repaint above.
  SetFromConsole(1, 10, true, false);
  Pump(200);
  EXPECT_NE(GridPixel(1), kRed);
}

TEST_F(WindowDisplays, ConsoleChangesRepaintTheGridWhileChecked) {
  StartShown();
  ConnectConsole();
  SetFromConsole(63, 0, true, false);
  EXPECT_TRUE(WaitUntil([&] { return GridPixel(63) == kRed; }));
}

TEST_F(WindowDisplays, ASlotThatFailsChangesColourWithoutAResize) {
  StartShown();
  bridge->Slots().SetStatus(1, 3);
  // Waits for green first, so the red seen later is a real change and not the colour the box
  // started with.
  ASSERT_TRUE(WaitUntil([&] { return StatusPixel(1) == kGreen; }));
  bridge->Slots().ReportProblem(1, "connection refused");
  EXPECT_TRUE(WaitUntil([&] { return StatusPixel(1) == kRed; }));
}

TEST_F(WindowDisplays, TheGridShowsTheStoredBankFromTheFirstPaint) {
  KeepTheStoredChannels();
  // Channel 5 gets a two-digit value, channel 20 a three-digit one, and channel 63 the +48V fill,
  // so the image comparison covers each way of drawing without depending on a console.
  StoreInteger("Werte 5", 42);
  StoreInteger("Pad 5", 0);
  StoreInteger("Werte 20", 216);
  StoreInteger("Pad 20", 0);
  StoreInteger("Phantom 63", 1);
  StartShown();
  EXPECT_TRUE(UpdateValuesItem().isChecked()) << "on without a stored choice";
  EXPECT_EQ(testsupport::Grid(*window)->Buffer().Image(), BankAsPainted().Image());
  EXPECT_EQ(GridPixel(63), kRed);
}

TEST_F(WindowDisplays, UpdateValueDisplayIsStoredAtOnceAndShownAtTheNextStart) {
  StartShown();
  UpdateValuesItem().trigger();
  EXPECT_EQ(StoredInteger("UpdateValueDisplay"), 0) << "saved when chosen";
  // The value is read again after the stop, since the save at exit writes the setting too and
  // could overwrite the choice.
  Stop();
  EXPECT_EQ(StoredInteger("UpdateValueDisplay"), 0) << "kept by the save at exit";

  StartShown();
  EXPECT_FALSE(UpdateValuesItem().isChecked());
  ConnectConsole();
  SetFromConsole(3, 10, true, false);
  Pump(200);
  EXPECT_NE(GridPixel(3), kRed) << "the stored choice holds the grid";
  UpdateValuesItem().trigger();
  // Read without waiting: triggering the item has to repaint before it returns.
  EXPECT_EQ(GridPixel(3), kRed) << "checking it repaints at once";
  EXPECT_EQ(StoredInteger("UpdateValueDisplay"), 1);
}

TEST_F(WindowDisplays, AFloodOfConsoleChangesEndsWithTheGridShowingTheBank) {
  StartShown();
  ConnectConsole();
  std::vector<std::uint32_t> words;
  // 200 rounds over 64 channels make 12,800 records, or 51,200 words, enough for changes to arrive
  // while a repaint is still outstanding.
  for (std::uint32_t round = 0; round < 200; ++round) {
    for (std::uint32_t n = 0; n < 64; ++n)
      words.insert(words.end(), {50000, 8, n, (n + round) % 256});
  }
  SendWords(words);
  // Channel 63 is the last one in each round, and (63 + 199) % 256 = 6 occurs for it in the final
  // round alone. Seeing 6 therefore means the last record has been stored.
  ASSERT_TRUE(WaitUntil([&] { return bridge->Gain(63) == (63 + 199) % 256; }));
  EXPECT_TRUE(WaitUntil([&] {
    return testsupport::Grid(*window)->Buffer().Image() == BankAsPainted().Image();
  })) << "a change that came while a repaint was pending is shown";
}

// Three digits are wider than a cell in the fallback font; the others fit as they are.
TEST_F(WindowDisplays, AThreeDigitValueStaysInsideItsCellAndShorterValuesKeepTheirPixels) {
  StartShown();
  struct Case {
    int gain;
    bool pad;
  };
  // The first four show three digits. The others are shorter, and the last one has a pad, so it
  // shows as -6 inside a frame. Eight cases fill exactly the top row; a ninth would have no column
  // there.
  const std::vector<Case> cases = {{216, false}, {195, false}, {255, false}, {100, false},
                                   {7, false},   {42, false},  {99, false},  {10, true}};
  // Writes straight into the bank, without a console record to bring about a repaint. The display
  // is therefore switched off and on again below, because switching it on repaints at once.
  for (int n = 0; n < static_cast<int>(cases.size()); ++n)
    bridge->Bank().Store(n, cases[n].gain, false, cases[n].pad);
  window->ToggleValueDisplay();
  window->ToggleValueDisplay();
  platform::PaintBox* grid = testsupport::Grid(*window);
  const platform::ArgbImage& shown = grid->Buffer();
  const platform::Argb form = mainwindow::FormColor32(*window);
  for (int n = 0; n < static_cast<int>(cases.size()); ++n) {
    const int value = controller::EffectiveGain(cases[n].gain, cases[n].pad);
    SCOPED_TRACE(value);
    const platform::Rect cell = mainwindow::GridCellRect(grid->ClientRect(), 0, n);
    const InkColumns ink = InkColumnsOf(shown, cell, form);
    // Inside the pad frame, which is the cell's outermost pixels.
    EXPECT_GT(ink.first, cell.left);
    EXPECT_LT(ink.last, cell.right - 1);
    if (value >= 100) {
      // Each digit must form one connected run of dark columns, with at least one column free of
      // strokes between neighbours. Digits squeezed into each other would give fewer runs.
      EXPECT_EQ(ink.strokeRuns, 3) << "three digits apart from each other";
    } else {
      EXPECT_TRUE(SameCell(shown, PlainDigits(grid->ClientRect(), cell, value), cell))
          << "a pixel of the font's own rendering changed";
    }
  }
}

// The top right pixel inside cell n's frame: the drift mark's corner, never reached by digits.
platform::Argb MarkCorner(const MainWindow& window, int n) {
  platform::PaintBox* grid = testsupport::Grid(window);
  const platform::Rect cell = mainwindow::GridCellRect(grid->ClientRect(), n / 8, n % 8);
  // This pixel is the right end of the triangle's top row, its longest one.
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
  // One line for each part of the display, in order, so the list can be indexed by slot for the
  // strip and by channel for the grid.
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
  // The connected unit must first agree with the console in all its values; otherwise a mark seen
  // later could be left over from the start.
  ASSERT_TRUE(WaitUntil([&] { return Descriptions(*window, strip)[1] == agreed; }))
      << Descriptions(*window, strip)[1].toStdString();
  Pump(100);
  EXPECT_EQ(MarkedChannels(*window), std::vector<int>{}) << "nothing marked while all agree";

  // Slot 1 begins at channel 16, so the unit's own channel 3 is channel 19 in the grid and in the
  // tips. Its cell is row 2, column 3.
  const int n = 16 + 3;
  const int asked = controller::EffectiveGain(bridge->Gain(n), bridge->Pad(n));
  // The new value has to differ from the one asked for, or there would be no disagreement to show.
  // If the console happens to ask 40, the unit is set to 41.
  const int held = asked == 40 ? 41 : 40;
  ASSERT_TRUE(Unit(1).ChangeHere("gain 3 " + std::to_string(held)).problem.empty());
  // Compares the whole list, so a mark on any other channel fails as well.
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
  // The address was set directly on the slots, so the captions are refreshed here before they are
  // read.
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
