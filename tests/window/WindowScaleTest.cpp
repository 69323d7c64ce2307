#include <gtest/gtest.h>

#include <QPixmap>
#include <string>
#include <utility>
#include <vector>

#include "platform/widgets/PaintBox.h"
#include "tests/support/Wait.h"
#include "tests/support/program/ProgramFixture.h"
#include "tests/support/widgets/Colours.h"
#include "tests/support/widgets/Ink.h"
#include "tests/support/widgets/ScaledScreens.h"
#include "tests/window/WindowParts.h"
#include "window/DisplayGeometry.h"
#include "window/MainWindowLayout.h"

using platform::Argb;
using testsupport::ShowOnScreen;

namespace {

using namespace testsupport::colours;

char Letter(Argb pixel) {
  switch (pixel) {
    case kWhite:
      return 'W';
    case kBlack:
      return 'K';
    case kRed:
      return 'R';
    case kBlue:
      return 'B';
    case kYellow:
      return 'Y';
    case kGreen:
      return 'G';
    default:
      return '?';
  }
}

// A line of pixels as runs of one letter each, for example "K2 B66 K2".
std::string Runs(const QImage& image, bool alongRow, int line) {
  std::vector<std::pair<char, int>> runs;
  const int length = alongRow ? image.width() : image.height();
  for (int i = 0; i < length; ++i) {
    const char letter = Letter(alongRow ? image.pixel(i, line) : image.pixel(line, i));
    if (!runs.empty() && runs.back().first == letter) {
      ++runs.back().second;
    } else {
      runs.push_back({letter, 1});
    }
  }
  std::string text;
  for (const auto& [letter, count] : runs) {
    text += (text.empty() ? "" : " ") + std::string(1, letter) + std::to_string(count);
  }
  return text;
}

int OtherThanTheStatusColours(const QImage& image) {
  int others = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) others += Letter(image.pixel(x, y)) == '?';
  }
  return others;
}

class WindowAtScale : public testsupport::ProgramFixture {
 protected:
  // The window with TIO 1 to 4 started, ready without and with +48V master, and failed.
  void StartWithEveryStatus() {
    Start();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"))
        << "the start timer would set the statuses later";
    const int statuses[4] = {1, 2, 3, 0};
    for (int s = 0; s < 4; ++s) bridge->Slots().SetStatus(s, statuses[s]);
  }

  // The control as the window shows it, in device pixels: the window puts each edge of a control
  // on its rounded device pixel, as the buffer does with the edges inside it.
  QImage Shown(const QWidget& control) const {
    const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return whole.copy(DeviceRect(control.geometry(), whole.devicePixelRatio()));
  }

  static QRect DeviceRect(const QRect& logical, double ratio) {
    const QPoint topLeft(qRound(logical.left() * ratio), qRound(logical.top() * ratio));
    const QPoint end(qRound((logical.right() + 1) * ratio), qRound((logical.bottom() + 1) * ratio));
    return {topLeft, end - QPoint(1, 1)};
  }

  QImage ShownStrip() const { return Shown(*testsupport::StatusStrip(*window)); }

  // Grid cell n as the window shows it, in device pixels.
  QImage ShownCell(int n) const {
    const platform::Rect cell = mainwindow::GridCellRect({0, 0, 177, 146}, n / 8, n % 8);
    const QRect logical(cell.left, cell.top, cell.Width(), cell.Height());
    return Shown(*testsupport::Grid(*window))
        .copy(DeviceRect(logical, window->devicePixelRatioF()));
  }
};

}  // namespace

TEST_F(WindowAtScale, AtRatioTwoAStatusBoxEdgeIsOneSharpStepAndItsFrameTwoDevicePixelsWide) {
  if (!testsupport::OnScaledScreens()) return;
  StartWithEveryStatus();
  ASSERT_TRUE(ShowOnScreen(*window, 2.0));
  const QImage strip = ShownStrip();
  ASSERT_EQ(strip.size(), QSize(354, 72));
  EXPECT_EQ(OtherThanTheStatusColours(strip), 0) << "blended pixels";
  // The boxes on the device columns 0-69, 94-163, 188-257 and 284-353.
  EXPECT_EQ(Runs(strip, true, 36), "K2 B66 K2 W24 K2 Y66 K2 W24 K2 G66 K2 W26 K2 R66 K2");
  EXPECT_EQ(Runs(strip, true, 1), "K70 W24 K70 W24 K70 W26 K70");
  EXPECT_EQ(Runs(strip, false, 35), "K2 B68 K2");
}

TEST_F(WindowAtScale, AtRatioTwoTheDigitsAreDrawnAtTwiceTheSizeAndRatioOneKeepsEveryPixel) {
  if (!testsupport::OnScaledScreens()) return;
  Start();
  bridge->Bank().Store(9, 68, false, false);
  const Argb form = mainwindow::FormColor32(*window);
  const Argb text = mainwindow::FormTextColor32(*window);

  ASSERT_TRUE(ShowOnScreen(*window, 1.0));
  controller::BankSnapshot values;
  bridge->CopyBankTo(values);
  platform::ArgbImage unscaled;
  unscaled.SetSize(177, 146);
  mainwindow::PaintValueGrid(unscaled, values, form, text);
  EXPECT_EQ(Shown(*testsupport::Grid(*window)), unscaled.Image()) << "a pixel moved";
  const testsupport::Ink single = testsupport::InkOf(ShownCell(9), form, text);
  ASSERT_GT(single.width, 0) << "no digits at ratio 1";

  ASSERT_TRUE(ShowOnScreen(*window, 2.0));
  const testsupport::Ink twice = testsupport::InkOf(ShownCell(9), form, text);
  EXPECT_NEAR(twice.width, 2.0 * single.width, 0.3 * single.width);
  EXPECT_NEAR(twice.height, 2.0 * single.height, 0.3 * single.height);
  EXPECT_FALSE(twice.onlyTwoByTwoBlocks) << "a bitmap scaled up";
  EXPECT_GT(twice.textColoured, 2 * single.textColoured) << "strokes blurred, not drawn";
}

TEST_F(WindowAtScale, AtRatioOneAndAHalfTheEdgesStaySolidAtTheirRoundedPlaces) {
  if (!testsupport::OnScaledScreens()) return;
  StartWithEveryStatus();
  ASSERT_TRUE(ShowOnScreen(*window, 1.5));
  const QImage strip = ShownStrip();
  ASSERT_EQ(strip.size(), QSize(265, 54));
  EXPECT_EQ(OtherThanTheStatusColours(strip), 0) << "blended pixels";
  // Edges at round(x * 1.5): the boxes on 0-52, 71-122, 141-193 and 213-264, their frames one or
  // two device pixels wide; the window ends the strip at its own rounded edge, 264.
  EXPECT_EQ(Runs(strip, true, 27), "K2 B49 K2 W18 K1 Y50 K1 W18 K2 G49 K2 W19 K2 R49 K1");
  EXPECT_EQ(Runs(strip, false, 26), "K2 B51 K1");
}
