/*
 * Checks drawing into a TBitmap32 and the repaint rules of TPaintBox32. The bitmap tests paint on
 * a plain ground and read the pixels back, as a text picture or as the bounds of the ink. The box
 * tests count the runs of OnPaintBuffer: the handler fills the buffer when it is invalid, and
 * later paints reuse that buffer until Invalidate, a resize or Repaint.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/widgets/PaintBox32.h"

using platform::TBitmap32;
using platform::TColor32;
using platform::TPaintBox32;

namespace {

// Alpha is the top byte, followed by red, green and blue; with alpha FF a pixel read back can be
// compared with the constant as it is.
constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kBlack = 0xFF000000;

TBitmap32 WhiteBitmap(int width, int height) {
  TBitmap32 bitmap;
  bitmap.SetSize(width, height);
  bitmap.Clear(kWhite);
  return bitmap;
}

// The pixels equal to color, as a row of '#' and '.' per line.
std::string Picture(const TBitmap32& bitmap, TColor32 color) {
  std::string picture;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) picture += bitmap.Pixel(x, y) == color ? '#' : '.';
    picture += '\n';
  }
  return picture;
}

}  // namespace

TEST(Bitmap32, FillCoversTheHalfOpenAreaAndClipsToTheBuffer) {
  TBitmap32 bitmap = WhiteBitmap(6, 4);
  // Right and bottom are left out: 1 to 3 covers columns 1 and 2 and rows 1 and 2, four pixels in
  // all.
  bitmap.FillRectS(1, 1, 3, 3, kRed);
  // Clipped on three sides, this leaves columns 4 and 5 of rows 0 and 1.
  bitmap.FillRectS(4, -5, 99, 2, kBlack);
  bitmap.FillRectS(3, 3, 3, 9, kRed);  // empty: right == left
  EXPECT_EQ(Picture(bitmap, kRed),
            "......\n"
            ".##...\n"
            ".##...\n"
            "......\n");
  EXPECT_EQ(Picture(bitmap, kBlack),
            "....##\n"
            "....##\n"
            "......\n"
            "......\n");
}

TEST(Bitmap32, FrameIsTheOutermostPixelsOfTheFillArea) {
  TBitmap32 bitmap = WhiteBitmap(7, 5);
  bitmap.FrameRectS(1, 0, 6, 4, kBlack);
  // Its left edge is column 5 and its top edge row 3; the right and bottom edges would lie at 8,
  // outside the bitmap, and aren't pulled in to its border.
  bitmap.FrameRectS(5, 3, 9, 9, kRed);  // partly outside: only its visible edges
  EXPECT_EQ(Picture(bitmap, kBlack),
            ".#####.\n"
            ".#...#.\n"
            ".#...#.\n"
            ".####..\n"  // bottom row, its end covered by the red frame
            ".......\n");
  EXPECT_EQ(Picture(bitmap, kRed),
            ".......\n"
            ".......\n"
            ".......\n"
            ".....##\n"
            ".....#.\n");
}

TEST(Bitmap32, TextIsCentredInItsRectWithoutBackground) {
  TBitmap32 bitmap = WhiteBitmap(60, 30);
  bitmap.FillRectS(0, 0, 60, 30, kRed);
  bitmap.SetTextColor(kBlack);
  const platform::TRect rect{10, 5, 50, 25};
  bitmap.Textout(rect, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, "88");
  // The bounds start inside out, so the first ink pixel sets all four; without ink inkRight stays
  // -1, which the assertion below catches.
  int inkLeft = 60, inkRight = -1, inkTop = 30, inkBottom = -1;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Anything but the ground counts as ink, the smoothed rims of the digits included.
      if (bitmap.Pixel(x, y) == kRed) continue;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
      inkTop = std::min(inkTop, y);
      inkBottom = std::max(inkBottom, y);
    }
  }
  ASSERT_GE(inkRight, 0) << "no text drawn";
  EXPECT_GE(inkLeft, rect.Left);
  EXPECT_LT(inkRight, rect.Right);
  EXPECT_GE(inkTop, rect.Top);
  EXPECT_LT(inkBottom, rect.Bottom);
  // Sums of both ends are compared, which avoids halves: columns 10 to 49 give 59, and a
  // difference of 3 is a shift of 1.5 pixels.
  EXPECT_LE(std::abs((inkLeft + inkRight) - (rect.Left + rect.Right - 1)), 3) << "not centred";
  EXPECT_LE(std::abs((inkTop + inkBottom) - (rect.Top + rect.Bottom - 1)), 4) << "not centred";
  EXPECT_EQ(bitmap.Pixel(rect.Left, rect.Top), kRed) << "background filled";
}

TEST(PaintBox32, CallsItsHandlerOnlyWhileTheBufferIsInvalid) {
  TPaintBox32 box;
  box.resize(20, 10);
  int calls = 0;
  box.OnPaintBuffer = [&](TPaintBox32& sender) {
    ++calls;
    // The first run paints red and later ones black, so a pixel tells which run filled the buffer.
    sender.Buffer().Clear(calls == 1 ? kRed : kBlack);
  };

  // The box is never shown in this test: PaintBuffer fills the buffer without a visible window,
  // and the second call finds it valid.
  box.PaintBuffer();
  box.PaintBuffer();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(box.Buffer().Width(), 20);
  EXPECT_EQ(box.Buffer().Height(), 10);

  // A window-system repaint shows the last buffer without running the handler.
  const QImage shown = box.grab().toImage();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown.pixel(5, 5), kRed);

  box.Invalidate();
  box.PaintBuffer();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(box.Buffer().Pixel(0, 0), kBlack);

  // A new size makes the buffer invalid without a call to Invalidate, and the next PaintBuffer
  // gives it that size.
  box.resize(30, 12);
  box.PaintBuffer();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(box.Buffer().Width(), 30);

  box.Repaint();  // not visible: painted at its next display
  EXPECT_EQ(calls, 3);
  box.PaintBuffer();
  EXPECT_EQ(calls, 4);
}

TEST(PaintBox32, FirstShowPaintsAndRepaintOfAVisibleBoxPaintsAtOnce) {
  TPaintBox32 box;
  box.resize(16, 8);
  int calls = 0;
  box.OnPaintBuffer = [&](TPaintBox32& sender) {
    ++calls;
    sender.Buffer().Clear(kRed);
  };
  box.show();
  // Show and paint events arrive through the event loop, so the handler's count is read only after
  // it has run.
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);
  // update() only asks for a paint event; that one shows the valid buffer and leaves the handler
  // alone.
  box.update();
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);
  // No events are processed before the count is read, so the handler must have run inside Repaint
  // itself.
  box.Repaint();
  EXPECT_EQ(calls, 2);
}
