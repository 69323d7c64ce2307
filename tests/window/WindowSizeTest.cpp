/*
 * Checks where the controls lie at the default size, after resizing and after a restart. The
 * fixture collects the controls' rectangles in window coordinates and compares them with places
 * computed from the growth over 456 by 279. Sizes go through the stored settings, so a test stores
 * them before a start or reads them after Stop.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Wait.h"
#include "tests/support/program/ProgramFixture.h"
#include "tests/window/WindowParts.h"

using testsupport::Pump;

namespace {

// The window's controls and where they lie, as a list to compare.
using Places = std::vector<std::pair<std::string, QRect>>;

// The window grows on the side of the log: the displays, "SET PORT" and the address box keep
// their size and stay beside it.
class WindowSize : public testsupport::ProgramFixture {
 protected:
  MainWindow& StartShown() {
    Start();
    window->show();
    Pump(100);
    return *window;
  }
  // Fails if the window refuses the size, as it would with a larger minimum. The pump gives the
  // layout time to follow.
  void ResizeTo(int width, int height) {
    window->resize(width, height);
    Pump(100);
    ASSERT_EQ(window->size(), QSize(width, height));
  }
  Places Shown() const {
    Places places;
    // The order must match the list in Expected, since the two are compared entry by entry; the
    // log comes first because a test takes it with front().
    for (const char* name :
         {"log", "valueGrid", "statusStrip", "setPortButton", "addressBox", "statusBar"}) {
      const auto* control = window->findChild<QWidget*>(QString::fromLatin1(name));
      places.emplace_back(name, QRect(control->mapTo(window.get(), QPoint(0, 0)), control->size()));
    }
    return places;
  }
  // The places for a window wider and taller than the default by these many pixels.
  static Places Expected(int wider, int taller) {
    // The column starts 6 pixels right of the log: 8 + 257 + 6 = 271. At 700 by 450 the growth is
    // 244 and 171, so the column moves to 515 and ends at 692, and the status bar starts at 431
    // and ends at 450.
    const int column = 271 + wider;
    return {{"log", QRect(8, 8, 257 + wider, 246 + taller)},
            {"valueGrid", QRect(column, 8, 177, 146)},
            {"statusStrip", QRect(column, 160, 177, 36)},
            {"setPortButton", QRect(column, 202, 177, 25)},
            {"addressBox", QRect(column, 233, 177, 21)},
            {"statusBar", QRect(0, 260 + taller, 456 + wider, 19)}};
  }
  QImage Grid() const { return testsupport::Grid(*window)->Buffer().Image(); }
};

TEST_F(WindowSize, AtTheDefaultSizeEveryControlKeepsItsPlace) {
  StartShown();
  EXPECT_EQ(window->size(), QSize(456, 279));
  EXPECT_EQ(Shown(), Expected(0, 0));
}

TEST_F(WindowSize, AnEnlargedWindowGivesTheLogTheRoomAndAShrunkOneMovesNothing) {
  StartShown();
  const QImage grid = Grid();
  ResizeTo(700, 450);
  EXPECT_EQ(Shown(), Expected(244, 171));
  EXPECT_EQ(Grid(), grid) << "the grid is painted as at the default size";

  // Below the default size only the log is compared; it must not shrink with the window.
  ResizeTo(400, 250);
  EXPECT_EQ(Shown().front(), Expected(0, 0).front()) << "the log keeps its default place";
  ResizeTo(456, 279);
  EXPECT_EQ(Shown(), Expected(0, 0));
}

TEST_F(WindowSize, TheSizeIsStoredAtExitAndRestoredAtTheNextStart) {
  StartShown();
  ResizeTo(640, 420);
  Stop();
  EXPECT_EQ(StoredInteger("WindowWidth"), 640);
  EXPECT_EQ(StoredInteger("WindowHeight"), 420);

  StartShown();
  EXPECT_EQ(window->size(), QSize(640, 420));
  // 640 - 456 = 184 and 420 - 279 = 141: the controls must follow the restored size too.
  EXPECT_EQ(Shown(), Expected(184, 141));
}

TEST_F(WindowSize, AStoredSizeBeyondTheScreenIsBoundedToIt) {
  StoreInteger("WindowWidth", 100000);
  StoreInteger("WindowHeight", 100000);
  StartShown();
  const QSize screen = window->screen()->availableSize();
  EXPECT_LE(window->width(), screen.width());
  EXPECT_LE(window->height(), screen.height());
}

}  // namespace
