/*
 * Pins down, pixel by pixel, how the status strip and the 8 by 8 value grid are painted. Helpers
 * paint into in-memory bitmaps, so no window is needed, and then read them back as runs of
 * coloured pixels, counts of one colour, or a comparison with a separately drawn reference cell.
 * The 177 by 146 grid size is shared by the helpers, the cell rectangles and the reference
 * bitmaps; they must change together or coordinates stop lining up. The last part paints the grid
 * twice, with and without drift marks, and accounts for the pixels that differ.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "tests/support/widgets/Colours.h"
#include "window/DisplayGeometry.h"

using controller::BankSnapshot;
using platform::Argb;
using platform::ArgbImage;
using platform::Rect;

namespace {

using namespace testsupport::colours;

constexpr Argb kForm = 0xFFF0F0F0;
constexpr Argb kText = 0xFF000000;

ArgbImage Bitmap(int width, int height) {
  ArgbImage bitmap;
  bitmap.SetSize(width, height);
  return bitmap;
}

// The bitmap has the same size as the client rectangle the tests pass to GridCellRect, so a cell's
// coordinates can be used directly as pixel positions in the result.
ArgbImage PaintGrid(const BankSnapshot& values) {
  ArgbImage bitmap = Bitmap(177, 146);
  mainwindow::PaintValueGrid(bitmap, values, kForm, kText);
  return bitmap;
}

// The first and last column (or row) of every run of pixels that differ from background.
std::vector<std::pair<int, int>> Runs(const ArgbImage& bitmap, bool alongRow, int line,
                                      Argb background) {
  // Both ends of a run are inclusive. A 35-pixel box starting at column 0 comes back as {0, 34},
  // not {0, 35}. A line that holds nothing but background gives an empty vector.
  std::vector<std::pair<int, int>> runs;
  const int length = alongRow ? bitmap.Width() : bitmap.Height();
  for (int i = 0; i < length; ++i) {
    const Argb pixel = alongRow ? bitmap.Pixel(i, line) : bitmap.Pixel(line, i);
    if (pixel == background) continue;
    // A pixel extends the last run only if that run ended on the pixel just before. One background
    // pixel is therefore enough to split two runs, which is what lets the grid test see gaps a
    // single pixel wide. Changes between two non-background colours do not split a run.
    if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.push_back({i, i});
    }
  }
  return runs;
}

// The cell's inner pixels (inside a one-pixel frame), compared with another bitmap.
bool InnerPixelsEqual(const ArgbImage& a, const ArgbImage& b, const Rect& cell) {
  // Right and bottom are exclusive, so the last frame pixel sits at bottom - 1 and the loop stops
  // before it. For a cell 21 by 17 pixels this compares 19 by 15, or 285 pixels.
  for (int y = cell.top + 1; y < cell.bottom - 1; ++y) {
    for (int x = cell.left + 1; x < cell.right - 1; ++x) {
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  }
  return true;
}

// Counts the pixels of exactly this colour inside the frame; each comparison adds 0 or 1. Blended
// pixels at the edge of a digit match neither the background nor the text colour and are not
// counted.
int InnerPixelsOf(const ArgbImage& bitmap, const Rect& cell, Argb color) {
  int count = 0;
  for (int y = cell.top + 1; y < cell.bottom - 1; ++y) {
    for (int x = cell.left + 1; x < cell.right - 1; ++x) count += bitmap.Pixel(x, y) == color;
  }
  return count;
}

// What the cell should look like: background, optional fill and frame, then the text.
ArgbImage ReferenceCell(const Rect& cell, Argb background, const QString& text) {
  // The text is drawn on a bitmap of the full grid size and at the cell's real position, so that
  // InnerPixelsEqual can read the same coordinates in both images. The whole bitmap is cleared to
  // the cell's background, and no frame is drawn, because the comparison skips the frame pixels
  // anyway.
  ArgbImage bitmap = Bitmap(177, 146);
  bitmap.Clear(background);
  bitmap.SetTextColor(kText);
  bitmap.DrawText(cell, platform::kAlignCentre | platform::kAlignMiddle | platform::kSingleLine,
                  text);
  return bitmap;
}

}  // namespace

// Plain rounding away from zero would fail here: 88.5 must give 88 and 36.5 must give 36, while
// 109.5 goes up to 110 because 110 is the even neighbour. Negative halves follow the same rule, so
// -0.5 gives 0 and -1.5 gives -2.
TEST(DisplayGeometry, NearestRoundsHalvesToTheEvenNeighbour) {
  const std::vector<std::pair<double, int>> table = {
      {88.5, 88},   {36.5, 36}, {109.5, 110}, {0.5, 0},   {1.5, 2}, {35.4, 35},
      {141.6, 142}, {-0.5, 0},  {-1.5, -2},   {-2.6, -3}, {7.0, 7}};
  for (const auto& [x, expected] : table) EXPECT_EQ(mainwindow::Nearest(x), expected) << x;
}

TEST(DisplayGeometry, StatusBoxesLieOnTheirColumnsInTheColourOfEachStatus) {
  ArgbImage bitmap = Bitmap(177, 36);
  mainwindow::PaintStatusStrip(bitmap, {1, 2, 3, 0});
  // Each box is 35 pixels wide, but the gaps are not equal: 12, 12 and then 13 pixels. The last
  // box ends at column 176, the last one of the strip.
  const std::vector<std::pair<int, int>> columns = {{0, 34}, {47, 81}, {94, 128}, {142, 176}};
  // The same columns are expected at mid height, on the top row and on the bottom row, so the
  // boxes must fill the full 36 pixels of height.
  EXPECT_EQ(Runs(bitmap, true, 18, kWhite), columns);
  EXPECT_EQ(Runs(bitmap, true, 0, kWhite), columns) << "frame on the top row";
  EXPECT_EQ(Runs(bitmap, true, 35, kWhite), columns) << "frame on the bottom row";

  // The fills follow the statuses passed above in order: 1 blue, 2 yellow, 3 green, 0 red.
  const std::array<Argb, 4> fills = {kBlue, kYellow, kGreen, kRed};
  for (int i = 0; i < 4; ++i) {
    const auto [left, right] = columns[i];
    EXPECT_EQ(bitmap.Pixel(left + 5, 18), fills[i]) << "box " << i;
    // One pixel in from the corner already shows the fill, which limits the black frame to a
    // thickness of one pixel.
    EXPECT_EQ(bitmap.Pixel(left + 1, 1), fills[i]) << "box " << i;
    for (int y : {0, 35}) EXPECT_EQ(bitmap.Pixel(left + 10, y), kBlack) << "box " << i;
    for (int x : {left, right}) EXPECT_EQ(bitmap.Pixel(x, 18), kBlack) << "box " << i;
    // The fourth box touches the right edge of the bitmap, so there is no pixel beyond it to look
    // at.
    if (i < 3) {
      EXPECT_EQ(bitmap.Pixel(right + 1, 18), kWhite) << "box " << i;
    }
  }
}

TEST(DisplayGeometry, StatusOutsideOneToThreePaintsRed) {
  ArgbImage bitmap = Bitmap(177, 36);
  // Covers a value far above the range, a negative one, the first one past 3, and 0. All four must
  // fall back to red.
  mainwindow::PaintStatusStrip(bitmap, {7, -1, 4, 0});
  for (int left : {0, 47, 94, 142}) EXPECT_EQ(bitmap.Pixel(left + 5, 18), kRed) << left;
}

TEST(DisplayGeometry, GridCellsLieOnTheirColumnsAndRows) {
  const Rect client{0, 0, 177, 146};
  // First and last pixels, both inclusive. Cells are 21 by 17 pixels, normally one pixel apart,
  // with a gap of two between columns 4 and 5 (109 to 112), between rows 2 and 3 (53 to 56) and
  // between rows 5 and 6 (108 to 111), counting from 0.
  const std::array<std::pair<int, int>, 8> columns = {
      {{1, 21}, {23, 43}, {45, 65}, {67, 87}, {89, 109}, {112, 132}, {134, 154}, {156, 176}}};
  const std::array<std::pair<int, int>, 8> rows = {
      {{1, 17}, {19, 35}, {37, 53}, {56, 72}, {74, 90}, {92, 108}, {111, 127}, {129, 145}}};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const Rect cell = mainwindow::GridCellRect(client, r, c);
      EXPECT_EQ(std::make_pair(cell.left, cell.right - 1), columns[c]) << r << "," << c;
      EXPECT_EQ(std::make_pair(cell.top, cell.bottom - 1), rows[r]) << r << "," << c;
    }
  }

  // Painted: every cell with +48V on is red exactly over its rectangle, row-major.
  BankSnapshot values;
  // With every cell filled red, no pixel inside a cell has the form's colour, so the digits cannot
  // break a cell into several runs.
  values.phantom.fill(true);
  const ArgbImage bitmap = PaintGrid(values);
  std::vector<std::pair<int, int>> expectedColumns(columns.begin(), columns.end());
  std::vector<std::pair<int, int>> expectedRows(rows.begin(), rows.end());
  // Row 0 lies above the first cell, which starts at row 1, so nothing may be painted there. Row 2
  // and column 2 then cut through the first row and the first column of cells.
  EXPECT_EQ(Runs(bitmap, true, 0, kForm), (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(Runs(bitmap, true, 2, kForm), expectedColumns);
  EXPECT_EQ(Runs(bitmap, false, 2, kForm), expectedRows);
}

TEST(DisplayGeometry, ChannelsAreLaidOutRowMajor) {
  BankSnapshot values;
  values.phantom[8 * 2 + 4] = true;  // row 2, column 4
  const ArgbImage bitmap = PaintGrid(values);
  // Cell (2, 4) covers columns 89 to 109 and rows 37 to 53. Two opposite corners must be red, and
  // the pixels directly left, above and right of them must still show the form.
  EXPECT_EQ(bitmap.Pixel(89, 37), kRed);
  EXPECT_EQ(bitmap.Pixel(109, 53), kRed);
  EXPECT_EQ(bitmap.Pixel(88, 37), kForm);
  EXPECT_EQ(bitmap.Pixel(89, 36), kForm);
  EXPECT_EQ(bitmap.Pixel(110, 53), kForm);
  EXPECT_EQ(bitmap.Pixel(37, 89), kForm) << "not transposed";
}

TEST(DisplayGeometry, PadTakesSixteenOffAndFramesTheCellDarkBlue) {
  const Rect cell = mainwindow::GridCellRect({0, 0, 177, 146}, 2, 4);
  const int n = 8 * 2 + 4;
  struct Case {
    uint8_t gains;
    bool phantom;
    Argb under;
    const char* shown;
  };
  // The pad subtracts 16 from the gain: 10 shows as -6 and 0 as -16. The red case proves that the
  // frame and the text also hold on top of the +48V fill.
  for (const Case& c :
       {Case{10, false, kForm, "-6"}, Case{10, true, kRed, "-6"}, Case{0, false, kForm, "-16"}}) {
    SCOPED_TRACE(c.shown + std::string(c.phantom ? " on red" : ""));
    BankSnapshot values;
    values.gains[n] = c.gains;
    values.pad[n] = true;
    values.phantom[n] = c.phantom;
    const ArgbImage bitmap = PaintGrid(values);

    for (int x = cell.left; x < cell.right; ++x) {
      EXPECT_EQ(bitmap.Pixel(x, cell.top), kDarkBlue) << x;
      EXPECT_EQ(bitmap.Pixel(x, cell.bottom - 1), kDarkBlue) << x;
    }
    for (int y = cell.top; y < cell.bottom; ++y) {
      EXPECT_EQ(bitmap.Pixel(cell.left, y), kDarkBlue) << y;
      EXPECT_EQ(bitmap.Pixel(cell.right - 1, y), kDarkBlue) << y;
    }
    // The frame must replace the cell's own outermost pixels: one step outside shows the form, one
    // step inside shows the fill.
    EXPECT_EQ(bitmap.Pixel(cell.left - 1, cell.top + 5), kForm) << "frame outside the cell";
    EXPECT_EQ(bitmap.Pixel(cell.left + 1, cell.top + 1), c.under);

    // The frame is excluded from the area, so if even one inner pixel is not the background
    // colour, something was drawn inside.
    const int inner = (cell.Width() - 2) * (cell.Height() - 2);
    EXPECT_LT(InnerPixelsOf(bitmap, cell, c.under), inner) << "no text drawn";
    EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(cell, c.under, c.shown), cell))
        << "text differs from " << c.shown;
    // Guards the comparison itself. If the reference with the raw gain, such as \"10\", also
    // matched, the match with \"-6\" above would prove nothing.
    EXPECT_FALSE(
        InnerPixelsEqual(bitmap, ReferenceCell(cell, c.under, QString::number(c.gains)), cell))
        << "shows the value without the pad";
  }
}

TEST(DisplayGeometry, CellWithoutPadShowsItsValueOnTheFormColour) {
  BankSnapshot values;
  // Channel 63 is the last cell, row 7 and column 7. The remaining gains keep their defaults,
  // which the check on channel 0 below expects to show as \"0\".
  values.gains[63] = 99;
  const ArgbImage bitmap = PaintGrid(values);
  const Rect cell = mainwindow::GridCellRect({0, 0, 177, 146}, 7, 7);
  EXPECT_EQ(bitmap.Pixel(cell.left, cell.top), kForm) << "no frame without pad";
  EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(cell, kForm, "99"), cell));
  const Rect zero = mainwindow::GridCellRect({0, 0, 177, 146}, 0, 0);
  EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(zero, kForm, "0"), zero));
}

namespace {

using controller::UnitAgreement;

// The marks go on after the grid, as they are laid over cells that already hold their fill, digits
// and frame. The ratio is the number of device pixels per logical pixel, so the image gets larger
// while the cell coordinates stay logical.
ArgbImage PaintGridWithMarks(const BankSnapshot& values, const mainwindow::ChannelAgreements& marks,
                             double ratio) {
  ArgbImage bitmap;
  bitmap.SetSize(177, 146, ratio);
  mainwindow::PaintValueGrid(bitmap, values, kForm, kText);
  mainwindow::PaintDriftMarks(bitmap, marks, values, kForm);
  return bitmap;
}

// The mark: a right triangle with legs of 5 logical pixels in the cell's top right corner, inside
// the pad's frame.
bool InMark(const Rect& cell, int x, int y) {
  // Row 0 of the triangle has 5 pixels and each row below loses one from the left, down to 1 in
  // row 4, which makes 15. For a cell ending at column 176 the top row covers columns 171 to 175;
  // column 176 belongs to the frame.
  const int row = y - (cell.top + 1);
  return row >= 0 && row < 5 && x >= cell.right - 1 - (5 - row) && x < cell.right - 1;
}

// Whether the device pixel and its neighbours inside the pad's frame hold the colour: the mark
// keeps a device pixel's gap from the digits.
bool ClearAround(const QImage& image, const Rect& cell, double ratio, int x, int y, Argb color) {
  // QRect built from two points includes both of them, hence the final - 1 after scaling.
  // Neighbours outside this rectangle are ignored below, because otherwise the pad's frame would
  // keep the mark away from the corner it belongs in.
  const QRect inside(
      QPoint(static_cast<int>((cell.left + 1) * ratio), static_cast<int>((cell.top + 1) * ratio)),
      QPoint(static_cast<int>((cell.right - 1) * ratio) - 1,
             static_cast<int>((cell.bottom - 1) * ratio) - 1));
  for (int ny = y - 1; ny <= y + 1; ++ny) {
    for (int nx = x - 1; nx <= x + 1; ++nx) {
      if (inside.contains(nx, ny) && image.pixel(nx, ny) != color) return false;
    }
  }
  return true;
}

}  // namespace

TEST(DisplayGeometry, ADifferingChannelGetsACornerTriangleThatLeavesItsDigitsAsTheyWere) {
  struct Case {
    UnitAgreement agreement;
    bool marked;
  };
  const std::vector<Case> agreements = {{UnitAgreement::AsConsole, false},
                                        {UnitAgreement::Pending, false},
                                        {UnitAgreement::Refused, true},
                                        {UnitAgreement::Limited, true},
                                        {UnitAgreement::ChangedAtUnit, true}};
  struct Looks {
    std::uint8_t gain;
    bool phantom;
    bool pad;
    Argb under;
    int leastShown;  // of the triangle's 15 pixels: three characters leave it less room
  };
  // Chosen for their text: \"40\" leaves the corner free, while \"-10\", \"255\" and \"-16\" are
  // three characters wide and reach towards it. Both backgrounds and both pad states occur.
  const std::vector<Looks> looks = {{40, false, false, kForm, 15},
                                    {6, true, true, kRed, 9},
                                    {255, true, false, kRed, 9},
                                    {0, false, true, kForm, 9}};
  const int n = 8 * 2 + 7;  // row 2, the rightmost column
  const Rect cell = mainwindow::GridCellRect({0, 0, 177, 146}, 2, 7);
  for (double ratio : {1.0, 2.0}) {
    for (const Looks& look : looks) {
      for (const Case& c : agreements) {
        SCOPED_TRACE(testing::Message() << "scale " << ratio << ", gain " << int{look.gain}
                                        << ", agreement " << static_cast<int>(c.agreement));
        BankSnapshot values;
        values.gains[n] = look.gain;
        values.phantom[n] = look.phantom;
        values.pad[n] = look.pad;
        mainwindow::ChannelAgreements marks{};
        // Same values, no mark set: this image shows where the digits are, and it is the baseline
        // against which every pixel is compared.
        const QImage unmarked = PaintGridWithMarks(values, marks, ratio).Image();
        marks[n] = c.agreement;
        const QImage image = PaintGridWithMarks(values, marks, ratio).Image();

        int markPixels = 0;
        int changed = 0;
        for (int dy = 0; dy < image.height(); ++dy) {
          for (int dx = 0; dx < image.width(); ++dx) {
            const Argb before = unmarked.pixel(dx, dy);
            const Argb after = image.pixel(dx, dy);
            // Dividing by the ratio and cutting off the fraction finds the logical pixel. At scale
            // 2, device columns 342 and 343 both belong to logical column 171.
            const bool mark = c.marked && InMark(cell, static_cast<int>(dx / ratio),
                                                 static_cast<int>(dy / ratio));
            // Clearance is judged on the unmarked image, since in the marked one the mark itself
            // would count as foreign colour. A triangle pixel too close to a digit takes the other
            // branch and must be unchanged, just like a pixel outside the triangle.
            if (mark && ClearAround(unmarked, cell, ratio, dx, dy, look.under)) {
              ++markPixels;
              EXPECT_EQ(after, kBlack) << dx << "," << dy;
            } else {
              changed += after != before;
            }
          }
        }
        EXPECT_EQ(changed, 0) << "digits, pad frame and other cells stay as they were";
        if (c.marked) {
          // The minimum grows with the area of a logical pixel: 15 becomes 60 device pixels at
          // scale 2, and 9 becomes 36.
          EXPECT_GE(markPixels, static_cast<int>(look.leastShown * ratio * ratio))
              << "the shape shows beside the digits";
        } else {
          EXPECT_EQ(markPixels, 0);
        }
      }
    }
  }
}
