/*
 * Checks drawing into an ArgbImage and the repaint rules of PaintBox, both at device pixel ratios
 * above one as well. Callers draw in logical pixels, and the image holds the device pixels, so
 * some tests read back logical pixels and others the raw image. The box tests count the runs of
 * OnPaintBuffer, which fills the buffer only while it is invalid: after a first show, Invalidate,
 * a resize, Repaint or a move to a screen of another ratio.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/widgets/PaintBox.h"
#include "tests/support/Wait.h"
#include "tests/support/widgets/Colours.h"
#include "tests/support/widgets/Ink.h"
#include "tests/support/widgets/ScaledScreens.h"

using platform::Argb;
using platform::ArgbImage;
using platform::PaintBox;
using testsupport::WaitUntil;

namespace {

using namespace testsupport::colours;

// No ratio is given, and the tests that use this bitmap read one pixel for each logical one.
ArgbImage WhiteBitmap(int width, int height) {
  ArgbImage bitmap;
  bitmap.SetSize(width, height);
  bitmap.Clear(kWhite);
  return bitmap;
}

// The pixels equal to color, as a row of '#' and '.' per line.
std::string Picture(const ArgbImage& bitmap, Argb color) {
  std::string picture;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) picture += bitmap.Pixel(x, y) == color ? '#' : '.';
    picture += '\n';
  }
  return picture;
}

// Every device pixel as one letter: W white, R red, K black, ? anything else.
std::string DevicePicture(const QImage& image) {
  std::string picture;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // QImage::pixel counts device pixels, while ArgbImage::Pixel takes logical ones; at ratio 2
      // the logical pixel 1, 1 starts at device pixel 2, 2.
      const Argb pixel = image.pixel(x, y);
      // A blended colour matches none of the three and turns into '?', so an edge that falls
      // between two device pixels shows up in the picture.
      picture += pixel == kWhite ? 'W' : pixel == kRed ? 'R' : pixel == kBlack ? 'K' : '?';
    }
    picture += '\n';
  }
  return picture;
}

// Draws the same text in the same logical area at the given ratio and measures its ink in the
// image, which is 40 by 20 at ratio 1 and 80 by 40 at ratio 2.
testsupport::Ink TextInk(double ratio) {
  ArgbImage bitmap;
  bitmap.SetSize(40, 20, ratio);
  bitmap.Clear(kWhite);
  bitmap.SetTextColor(kBlack);
  bitmap.DrawText({0, 0, 40, 20},
                  platform::kAlignCentre | platform::kAlignMiddle | platform::kSingleLine, "-68");
  return testsupport::InkOf(bitmap.Image(), kWhite, kBlack);
}

}  // namespace

TEST(ArgbImage, FillCoversTheHalfOpenAreaAndClipsToTheBuffer) {
  ArgbImage bitmap = WhiteBitmap(6, 4);
  // The right and bottom edges don't belong to the area: this fills columns 1 and 2 of rows 1 and
  // 2.
  bitmap.FillRect(1, 1, 3, 3, kRed);
  // The part above row 0 and the part right of column 5 are cut off, which leaves a block of two
  // by two in the corner.
  bitmap.FillRect(4, -5, 99, 2, kBlack);
  bitmap.FillRect(3, 3, 3, 9, kRed);  // empty: right == left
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

TEST(ArgbImage, FrameIsTheOutermostPixelsOfTheFillArea) {
  ArgbImage bitmap = WhiteBitmap(7, 5);
  // The frame lies within the area that a fill with the same numbers would cover: columns 1 to 5
  // and rows 0 to 3.
  bitmap.FrameRect(1, 0, 6, 4, kBlack);
  // Only column 5 and row 3 of this frame are visible, three pixels in all; clipping the area
  // first would wrongly draw edges along the border of the bitmap.
  bitmap.FrameRect(5, 3, 9, 9, kRed);  // partly outside: only its visible edges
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

TEST(ArgbImage, TextIsCentredInItsRectWithoutBackground) {
  ArgbImage bitmap = WhiteBitmap(60, 30);
  bitmap.FillRect(0, 0, 60, 30, kRed);
  bitmap.SetTextColor(kBlack);
  const platform::Rect rect{10, 5, 50, 25};
  bitmap.DrawText(rect, platform::kAlignCentre | platform::kAlignMiddle | platform::kSingleLine,
                  "88");
  // Starting values beyond the opposite borders let the first ink pixel set every bound, and an
  // inkRight still at -1 means that nothing was drawn.
  int inkLeft = 60, inkRight = -1, inkTop = 30, inkBottom = -1;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (bitmap.Pixel(x, y) == kRed) continue;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
      inkTop = std::min(inkTop, y);
      inkBottom = std::max(inkBottom, y);
    }
  }
  ASSERT_GE(inkRight, 0) << "no text drawn";
  EXPECT_GE(inkLeft, rect.left);
  EXPECT_LT(inkRight, rect.right);
  EXPECT_GE(inkTop, rect.top);
  EXPECT_LT(inkBottom, rect.bottom);
  EXPECT_LE(std::abs((inkLeft + inkRight) - (rect.left + rect.right - 1)), 3) << "not centred";
  // Twice the centre is compared, to stay with whole numbers: rows 5 to 24 give 29, and a
  // difference of 4 means two pixels off centre. Digits needn't fill their line evenly, hence the
  // slack.
  EXPECT_LE(std::abs((inkTop + inkBottom) - (rect.top + rect.bottom - 1)), 4) << "not centred";
  // The corner lies inside the text's area but away from the digits, so it would change if
  // DrawText filled the ground.
  EXPECT_EQ(bitmap.Pixel(rect.left, rect.top), kRed) << "background filled";
}

TEST(ArgbImage, AtADevicePixelRatioEachEdgeLiesOnItsRoundedDevicePixel) {
  struct Case {
    double ratio;
    int width, height;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*paint)(ArgbImage&);
    const char* picture;
    int x, y;  // a logical pixel, read at its first device pixel
    Argb atXY;
  };
  const Case cases[] = {
      // A one-pixel frame is two device pixels wide, and the fill inside it meets it.
      {2.0, 5, 3,
       [](ArgbImage& b) {
         // The frame's area of 4 by 3 becomes 8 by 6 device pixels with lines two wide. The fill
         // from 1 to 3 starts at device column 2 and ends before column 6, just where the frame's
         // right line begins.
         b.FrameRect(0, 0, 4, 3, kBlack);
         b.FillRect(1, 1, 3, 2, kRed);
       },
       "KKKKKKKKWW\n"
       "KKKKKKKKWW\n"
       "KKRRRRKKWW\n"
       "KKRRRRKKWW\n"
       "KKKKKKKKWW\n"
       "KKKKKKKKWW\n",
       1, 1, kRed},
      // Edges at round(x * 1.5): neighbours meet without a gap or a blended pixel.
      {1.5, 4, 2,
       [](ArgbImage& b) {
         // The edges 0, 1, 2, 3 and 4 land on 0, 2, 3, 5 and 6, so logical columns are by turns
         // two and one device pixels wide. Rounding edges and not widths is what lets neighbours
         // share a border.
         b.FillRect(0, 0, 1, 2, kRed);
         b.FillRect(1, 0, 2, 2, kBlack);
         b.FillRect(2, 0, 3, 1, kRed);
         b.FillRect(3, -4, 9, 0, kBlack);  // empty: above the image
       },
       "RRKRRW\n"
       "RRKRRW\n"
       "RRKWWW\n",
       2, 0, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    ArgbImage bitmap;
    // The size is given in logical pixels and the ratio is fixed along with it, before anything is
    // painted.
    bitmap.SetSize(c.width, c.height, c.ratio);
    bitmap.Clear(kWhite);
    c.paint(bitmap);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.BoundsRect(), (platform::Rect{0, 0, c.width, c.height}));
    EXPECT_EQ(DevicePicture(bitmap.Image()), c.picture);
    // In the second case the logical pixel 2, 0 is read at device column 3, the first red one
    // after the black column.
    EXPECT_EQ(bitmap.Pixel(c.x, c.y), c.atXY);
  }

  ArgbImage designed;
  // The width is 265.5 before rounding and becomes 266, while the height is exactly 54. A buffer
  // one pixel narrower wouldn't match the widget's.
  designed.SetSize(177, 36, 1.5);
  EXPECT_EQ(designed.Image().size(), QSize(266, 54)) << "rounded as the widget's device size";
  EXPECT_EQ(designed.Image().devicePixelRatio(), 1.5);
}

TEST(ArgbImage, TextAtRatioTwoIsDrawnAtTwiceTheSizeNotScaledUp) {
  const testsupport::Ink single = TextInk(1.0);
  const testsupport::Ink twice = TextInk(2.0);
  ASSERT_GT(single.width, 0) << "no text drawn";
  // Glyphs are fitted to the pixel grid at each size, so twice the ratio gives only about twice
  // the ink; 30 percent of the single size is allowed either way.
  EXPECT_NEAR(twice.width, 2.0 * single.width, 0.3 * single.width);
  EXPECT_NEAR(twice.height, 2.0 * single.height, 0.3 * single.height);
  // Doubling each pixel of a small picture would also pass the size checks above, but leaves
  // nothing except blocks of two by two.
  EXPECT_FALSE(twice.onlyTwoByTwoBlocks) << "a scaled-up bitmap";
  // Twice the width and height give about four times the area, so sharp strokes clear a factor of
  // two easily; smoothing a scaled picture would turn much of the pure black into grey.
  EXPECT_GT(twice.textColoured, 2 * single.textColoured) << "strokes blurred, not drawn";
}

TEST(PaintBox, CallsItsHandlerOnlyWhileTheBufferIsInvalid) {
  PaintBox box;
  box.resize(20, 10);
  int calls = 0;
  box.OnPaintBuffer = [&](PaintBox& sender) {
    ++calls;
    // The colour depends on the run, so the checks below can tell a kept buffer from one painted
    // anew.
    sender.Buffer().Clear(calls == 1 ? kRed : kBlack);
  };

  box.PaintBuffer();
  // The buffer is still valid from the call before, so this one mustn't reach the handler.
  box.PaintBuffer();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(box.Buffer().Width(), 20);
  EXPECT_EQ(box.Buffer().Height(), 10);

  // A window-system repaint shows the last buffer without running the handler.
  const QImage shown = box.grab().toImage();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown.pixel(5, 5), kRed);

  box.Invalidate();
  // Invalidate only marks the buffer; the handler runs in this call, and the black pixel below
  // comes from that second run.
  box.PaintBuffer();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(box.Buffer().Pixel(0, 0), kBlack);

  // Resizing alone is enough to make the buffer invalid, and the handler then finds it at the new
  // size.
  box.resize(30, 12);
  box.PaintBuffer();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(box.Buffer().Width(), 30);

  box.Repaint();  // not visible: painted at its next display
  EXPECT_EQ(calls, 3);
  // The Repaint of the hidden box wasn't lost: it left the buffer invalid, so this call runs the
  // handler.
  box.PaintBuffer();
  EXPECT_EQ(calls, 4);
}

TEST(PaintBox, FirstShowPaintsAndRepaintOfAVisibleBoxPaintsAtOnce) {
  PaintBox box;
  box.resize(16, 8);
  int calls = 0;
  box.OnPaintBuffer = [&](PaintBox& sender) {
    ++calls;
    sender.Buffer().Clear(kRed);
  };
  box.show();
  // The first paint comes from the event loop and finds no valid buffer yet, which runs the
  // handler once.
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);
  // A paint event without Invalidate copies the buffer it has, so the count stays at one.
  box.update();
  QApplication::processEvents();
  EXPECT_EQ(calls, 1);
  // For a visible box the handler runs before Repaint returns; no event loop turn comes before the
  // check.
  box.Repaint();
  EXPECT_EQ(calls, 2);
}

TEST(PaintBox, RepaintsItsBufferAtTheRatioOfTheScreenItMovesTo) {
  // Without screens of different ratios there is nothing to move between, and the test ends here
  // with no check made.
  if (!testsupport::OnScaledScreens()) return;
  PaintBox box;
  box.resize(10, 6);
  int calls = 0;
  box.OnPaintBuffer = [&](PaintBox& sender) {
    ++calls;
    sender.Buffer().Clear(kWhite);
    sender.Buffer().FrameRect(0, 0, 10, 6, kBlack);
  };
  ASSERT_TRUE(testsupport::ShowOnScreen(box, 1.0));
  // The window may be shown some time after the call, so the count is waited for; a second run in
  // between would make the wait fail.
  ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
  EXPECT_EQ(box.Buffer().Image().size(), QSize(10, 6));

  ASSERT_TRUE(testsupport::ShowOnScreen(box, 2.0));
  // The box keeps its logical size in the move, so the change of ratio alone must make the buffer
  // invalid.
  ASSERT_TRUE(WaitUntil([&] { return calls == 2; })) << "not repainted on the new screen";
  EXPECT_EQ(box.Buffer().Width(), 10);
  // The logical width stays 10 while the image doubles. This check matters beside the picture
  // below, since a 10 by 6 buffer doubled without smoothing would look the same there.
  EXPECT_EQ(box.Buffer().Image().size(), QSize(20, 12));
  const QImage shown = box.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(20, 12));
  // The one-pixel frame is two device pixels wide on each side, and a '?' would show that the
  // buffer was rescaled with blending on its way to the widget.
  EXPECT_EQ(DevicePicture(shown),
            "KKKKKKKKKKKKKKKKKKKK\n"
            "KKKKKKKKKKKKKKKKKKKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKWWWWWWWWWWWWWWWWKK\n"
            "KKKKKKKKKKKKKKKKKKKK\n"
            "KKKKKKKKKKKKKKKKKKKK\n");
}
