#include <gtest/gtest.h>

#include <vector>

#include "tests/support/widgets/Colours.h"
#include "window/DisplayGeometry.h"

using controller::BankSnapshot;
using platform::TBitmap32;
using platform::TColor32;
using platform::TRect;

namespace {

using namespace testsupport::colours;

constexpr TColor32 kForm = 0xFFF0F0F0;
constexpr TColor32 kText = 0xFF000000;

TBitmap32 Bitmap(int width, int height) {
  TBitmap32 bitmap;
  bitmap.SetSize(width, height);
  return bitmap;
}

TBitmap32 PaintGrid(const BankSnapshot& values) {
  TBitmap32 bitmap = Bitmap(177, 146);
  mainwindow::PaintValueGrid(bitmap, values, kForm, kText);
  return bitmap;
}

// The first and last column (or row) of every run of pixels that differ from background.
std::vector<std::pair<int, int>> Runs(const TBitmap32& bitmap, bool alongRow, int line,
                                      TColor32 background) {
  std::vector<std::pair<int, int>> runs;
  const int length = alongRow ? bitmap.Width() : bitmap.Height();
  for (int i = 0; i < length; ++i) {
    const TColor32 pixel = alongRow ? bitmap.Pixel(i, line) : bitmap.Pixel(line, i);
    if (pixel == background) continue;
    if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.push_back({i, i});
    }
  }
  return runs;
}

// The cell's inner pixels (inside a one-pixel frame), compared with another bitmap.
bool InnerPixelsEqual(const TBitmap32& a, const TBitmap32& b, const TRect& cell) {
  for (int y = cell.Top + 1; y < cell.Bottom - 1; ++y) {
    for (int x = cell.Left + 1; x < cell.Right - 1; ++x) {
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    }
  }
  return true;
}

int InnerPixelsOf(const TBitmap32& bitmap, const TRect& cell, TColor32 color) {
  int count = 0;
  for (int y = cell.Top + 1; y < cell.Bottom - 1; ++y) {
    for (int x = cell.Left + 1; x < cell.Right - 1; ++x) count += bitmap.Pixel(x, y) == color;
  }
  return count;
}

// What the cell should look like: background, optional fill and frame, then the text.
TBitmap32 ReferenceCell(const TRect& cell, TColor32 background, const QString& text) {
  TBitmap32 bitmap = Bitmap(177, 146);
  bitmap.Clear(background);
  bitmap.SetTextColor(kText);
  bitmap.Textout(cell, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE, text);
  return bitmap;
}

}  // namespace

TEST(DisplayGeometry, NearestRoundsHalvesToTheEvenNeighbour) {
  const std::vector<std::pair<double, int>> table = {
      {88.5, 88},   {36.5, 36}, {109.5, 110}, {0.5, 0},   {1.5, 2}, {35.4, 35},
      {141.6, 142}, {-0.5, 0},  {-1.5, -2},   {-2.6, -3}, {7.0, 7}};
  for (const auto& [x, expected] : table) EXPECT_EQ(mainwindow::Nearest(x), expected) << x;
}

TEST(DisplayGeometry, StatusBoxesLieOnTheirColumnsInTheColourOfEachStatus) {
  TBitmap32 bitmap = Bitmap(177, 36);
  mainwindow::PaintTioState(bitmap, {1, 2, 3, 0});
  const std::vector<std::pair<int, int>> columns = {{0, 34}, {47, 81}, {94, 128}, {142, 176}};
  EXPECT_EQ(Runs(bitmap, true, 18, kWhite), columns);
  EXPECT_EQ(Runs(bitmap, true, 0, kWhite), columns) << "frame on the top row";
  EXPECT_EQ(Runs(bitmap, true, 35, kWhite), columns) << "frame on the bottom row";

  const std::array<TColor32, 4> fills = {kBlue, kYellow, kGreen, kRed};
  for (int i = 0; i < 4; ++i) {
    const auto [left, right] = columns[i];
    EXPECT_EQ(bitmap.Pixel(left + 5, 18), fills[i]) << "box " << i;
    EXPECT_EQ(bitmap.Pixel(left + 1, 1), fills[i]) << "box " << i;
    for (int y : {0, 35}) EXPECT_EQ(bitmap.Pixel(left + 10, y), kBlack) << "box " << i;
    for (int x : {left, right}) EXPECT_EQ(bitmap.Pixel(x, 18), kBlack) << "box " << i;
    if (i < 3) {
      EXPECT_EQ(bitmap.Pixel(right + 1, 18), kWhite) << "box " << i;
    }
  }
}

TEST(DisplayGeometry, StatusOutsideOneToThreePaintsRed) {
  TBitmap32 bitmap = Bitmap(177, 36);
  mainwindow::PaintTioState(bitmap, {7, -1, 4, 0});
  for (int left : {0, 47, 94, 142}) EXPECT_EQ(bitmap.Pixel(left + 5, 18), kRed) << left;
}

TEST(DisplayGeometry, GridCellsLieOnTheirColumnsAndRows) {
  const TRect client{0, 0, 177, 146};
  const std::array<std::pair<int, int>, 8> columns = {
      {{1, 21}, {23, 43}, {45, 65}, {67, 87}, {89, 109}, {112, 132}, {134, 154}, {156, 176}}};
  const std::array<std::pair<int, int>, 8> rows = {
      {{1, 17}, {19, 35}, {37, 53}, {56, 72}, {74, 90}, {92, 108}, {111, 127}, {129, 145}}};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const TRect cell = mainwindow::GridCellRect(client, r, c);
      EXPECT_EQ(std::make_pair(cell.Left, cell.Right - 1), columns[c]) << r << "," << c;
      EXPECT_EQ(std::make_pair(cell.Top, cell.Bottom - 1), rows[r]) << r << "," << c;
    }
  }

  // Painted: every cell with +48V on is red exactly over its rectangle, row-major.
  BankSnapshot values;
  values.phantom.fill(true);
  const TBitmap32 bitmap = PaintGrid(values);
  std::vector<std::pair<int, int>> expectedColumns(columns.begin(), columns.end());
  std::vector<std::pair<int, int>> expectedRows(rows.begin(), rows.end());
  EXPECT_EQ(Runs(bitmap, true, 0, kForm), (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(Runs(bitmap, true, 2, kForm), expectedColumns);
  EXPECT_EQ(Runs(bitmap, false, 2, kForm), expectedRows);
}

TEST(DisplayGeometry, ChannelsAreLaidOutRowMajor) {
  BankSnapshot values;
  values.phantom[8 * 2 + 4] = true;  // row 2, column 4
  const TBitmap32 bitmap = PaintGrid(values);
  EXPECT_EQ(bitmap.Pixel(89, 37), kRed);
  EXPECT_EQ(bitmap.Pixel(109, 53), kRed);
  EXPECT_EQ(bitmap.Pixel(88, 37), kForm);
  EXPECT_EQ(bitmap.Pixel(89, 36), kForm);
  EXPECT_EQ(bitmap.Pixel(110, 53), kForm);
  EXPECT_EQ(bitmap.Pixel(37, 89), kForm) << "not transposed";
}

TEST(DisplayGeometry, PadTakesSixteenOffAndFramesTheCellDarkBlue) {
  const TRect cell = mainwindow::GridCellRect({0, 0, 177, 146}, 2, 4);
  const int n = 8 * 2 + 4;
  struct Case {
    uint8_t werte;
    bool phantom;
    TColor32 under;
    const char* shown;
  };
  for (const Case& c :
       {Case{10, false, kForm, "-6"}, Case{10, true, kRed, "-6"}, Case{0, false, kForm, "-16"}}) {
    SCOPED_TRACE(c.shown + std::string(c.phantom ? " on red" : ""));
    BankSnapshot values;
    values.werte[n] = c.werte;
    values.pad[n] = true;
    values.phantom[n] = c.phantom;
    const TBitmap32 bitmap = PaintGrid(values);

    for (int x = cell.Left; x < cell.Right; ++x) {
      EXPECT_EQ(bitmap.Pixel(x, cell.Top), kDarkBlue) << x;
      EXPECT_EQ(bitmap.Pixel(x, cell.Bottom - 1), kDarkBlue) << x;
    }
    for (int y = cell.Top; y < cell.Bottom; ++y) {
      EXPECT_EQ(bitmap.Pixel(cell.Left, y), kDarkBlue) << y;
      EXPECT_EQ(bitmap.Pixel(cell.Right - 1, y), kDarkBlue) << y;
    }
    EXPECT_EQ(bitmap.Pixel(cell.Left - 1, cell.Top + 5), kForm) << "frame outside the cell";
    EXPECT_EQ(bitmap.Pixel(cell.Left + 1, cell.Top + 1), c.under);

    const int inner = (cell.Width() - 2) * (cell.Height() - 2);
    EXPECT_LT(InnerPixelsOf(bitmap, cell, c.under), inner) << "no text drawn";
    EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(cell, c.under, c.shown), cell))
        << "text differs from " << c.shown;
    EXPECT_FALSE(
        InnerPixelsEqual(bitmap, ReferenceCell(cell, c.under, QString::number(c.werte)), cell))
        << "shows the value without the pad";
  }
}

TEST(DisplayGeometry, CellWithoutPadShowsItsValueOnTheFormColour) {
  BankSnapshot values;
  values.werte[63] = 255;
  const TBitmap32 bitmap = PaintGrid(values);
  const TRect cell = mainwindow::GridCellRect({0, 0, 177, 146}, 7, 7);
  EXPECT_EQ(bitmap.Pixel(cell.Left, cell.Top), kForm) << "no frame without pad";
  EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(cell, kForm, "255"), cell));
  const TRect zero = mainwindow::GridCellRect({0, 0, 177, 146}, 0, 0);
  EXPECT_TRUE(InnerPixelsEqual(bitmap, ReferenceCell(zero, kForm, "0"), zero));
}
