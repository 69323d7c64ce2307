/*
 * Turns the slot statuses and channel values into pixels. StatusBoxRects and GridCellRect are the
 * single source of the layout: the painters draw into their rectangles and the hit tests for tool
 * tips search the same ones, so a change here moves both. Nothing is kept between calls. A grid is
 * painted in two passes on one buffer, PaintValueGrid first because it clears the buffer, then
 * PaintDriftMarks.
 */
#include "window/DisplayGeometry.h"

#include <algorithm>
#include <cmath>

namespace mainwindow {

using platform::Argb;
using platform::ArgbImage;
using platform::Rect;

int Nearest(double x) {
  // floor() rather than a cast keeps negative x right: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2.
  const double below = std::floor(x);
  const double fraction = x - below;
  int result = static_cast<int>(below);
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  return result;
}

Argb StatusColor(int status) {
  switch (status) {
    case controller::kSlotStarted:
      return kStatusStarted;
    case controller::kSlotReadyMasterOff:
      return kStatusReadyMasterOff;
    case controller::kSlotReadyMasterOn:
      return kStatusReadyMasterOn;
    default:
      return kStatusNotRunning;
  }
}

std::array<Rect, controller::kSlotCount> StatusBoxRects(const Rect& client) {
  // Four boxes of 3 units and three gaps of 1 unit make 15. At width 150 the unit is 10 and the
  // boxes span 0-30, 40-70, 80-110 and 120-150.
  const double unit = client.Width() / 15.0;
  std::array<Rect, controller::kSlotCount> boxes;
  for (int i = 0; i < controller::kSlotCount; ++i) {
    const int left = Nearest(4 * i * unit) + client.left;
    boxes[i] = {left, client.top, Nearest(left + 3 * unit), client.bottom};
  }
  return boxes;
}

Rect GridCellRect(const Rect& client, int row, int column) {
  const double cw = client.Width() / static_cast<double>(kGridColumns);
  const double ch = client.Height() / static_cast<double>(kGridRows);
  // The added 1 leaves a one pixel line free before each cell. At width 320, column 1 gets left 41
  // and right 80, and column 2 starts at 81. The client's own left and top are not added, so cells
  // are measured from the origin.
  const int left = Nearest(column * cw) + 1;
  const int top = Nearest(row * ch) + 1;
  return {left, top, Nearest(left + cw) - 1, Nearest(top + ch) - 1};
}

void PaintStatusStrip(ArgbImage& buffer, const SlotStatuses& statuses) {
  buffer.Clear(kStatusBackground);
  const auto boxes = StatusBoxRects(buffer.BoundsRect());
  for (int i = 0; i < controller::kSlotCount; ++i) {
    const Rect& box = boxes[i];
    buffer.FillRect(box.left, box.top, box.right, box.bottom, StatusColor(statuses[i]));
    buffer.FrameRect(box.left, box.top, box.right, box.bottom, kStatusFrame);
  }
}

void PaintValueGrid(ArgbImage& buffer, const controller::BankSnapshot& values, Argb formColor,
                    Argb textColor) {
  // Forces the alpha byte to opaque, whatever formColor carries there.
  buffer.Clear(formColor | 0xFF000000);
  buffer.SetTextColor(textColor);
  const Rect client = buffer.BoundsRect();
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      const int n = kGridColumns * r + c;
      // Fill, frame and digits go in this order, so that a phantom fill covers neither of the
      // others.
      const Rect cell = GridCellRect(client, r, c);
      if (values.phantom[n])
        buffer.FillRect(cell.left, cell.top, cell.right, cell.bottom, kPhantomFill);
      if (values.pad[n]) buffer.FrameRect(cell.left, cell.top, cell.right, cell.bottom, kPadFrame);
      buffer.DrawText(cell, platform::kAlignCentre | platform::kAlignMiddle | platform::kSingleLine,
                      QString::number(controller::EffectiveGain(values.gains[n], values.pad[n])));
    }
  }
}

namespace {

// The legs grow with the cell, so that the mark keeps its size beside the digits at any scale.
void PaintDriftMark(ArgbImage& buffer, const Rect& cell, Argb background) {
  // A cell 39 high gets legs of 13; below 12 the minimum of 3 applies.
  const int legs = std::max(3, cell.Height() / 3);
  const int right = cell.right - 1;
  const int top = cell.top + 1;
  for (int row = 0; row < legs; ++row) {
    // Each row is one pixel high and one shorter than the row above, all ending at the same right
    // edge.
    buffer.FillRectOver(right - (legs - row), top + row, right, top + row + 1, background,
                        kDriftMark);
  }
}

}  // namespace

void PaintDriftMarks(ArgbImage& buffer, const ChannelAgreements& agreements,
                     const controller::BankSnapshot& values, Argb formColor) {
  const Rect client = buffer.BoundsRect();
  for (int n = 0; n < controller::kBankChannels; ++n) {
    if (!controller::Differs(agreements[n])) continue;
    // Must equal what PaintValueGrid put behind the digits, so pass both the same values and
    // formColor.
    const Argb background = values.phantom[n] ? kPhantomFill : formColor | 0xFF000000;
    PaintDriftMark(buffer, GridCellRect(client, n / kGridColumns, n % kGridColumns), background);
  }
}

}  // namespace mainwindow
