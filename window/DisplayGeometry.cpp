#include "window/DisplayGeometry.h"

#include <cmath>

namespace mainwindow {

using platform::TBitmap32;
using platform::TColor32;
using platform::TRect;

int Nearest(double x) {
  const double below = std::floor(x);
  const double fraction = x - below;
  int result = static_cast<int>(below);
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
  return result;
}

TColor32 StatusColor(int status) {
  switch (status) {
    case controller::kSlotStarted:
      return kStatusStarted;
    case controller::kSlotReadyMasterOff:
      return kStatusReadyNoP48;
    case controller::kSlotReadyMasterOn:
      return kStatusReadyP48;
    default:
      return kStatusNotRunning;
  }
}

std::array<TRect, controller::kSlotCount> StatusBoxRects(const TRect& client) {
  const double unit = client.Width() / 15.0;
  std::array<TRect, controller::kSlotCount> boxes;
  for (int i = 0; i < controller::kSlotCount; ++i) {
    const int left = Nearest(4 * i * unit) + client.Left;
    boxes[i] = {left, client.Top, Nearest(left + 3 * unit), client.Bottom};
  }
  return boxes;
}

TRect GridCellRect(const TRect& client, int row, int column) {
  const double cw = client.Width() / static_cast<double>(kGridColumns);
  const double ch = client.Height() / static_cast<double>(kGridRows);
  const int left = Nearest(column * cw) + 1;
  const int top = Nearest(row * ch) + 1;
  return {left, top, Nearest(left + cw) - 1, Nearest(top + ch) - 1};
}

void PaintTioState(TBitmap32& buffer, const SlotStatuses& statuses) {
  buffer.Clear(kStatusBackground);
  const auto boxes = StatusBoxRects(buffer.BoundsRect());
  for (int i = 0; i < controller::kSlotCount; ++i) {
    const TRect& box = boxes[i];
    buffer.FillRectS(box.Left, box.Top, box.Right, box.Bottom, StatusColor(statuses[i]));
    buffer.FrameRectS(box.Left, box.Top, box.Right, box.Bottom, kStatusFrame);
  }
}

void PaintValueGrid(TBitmap32& buffer, const controller::BankSnapshot& values, TColor32 formColor,
                    TColor32 textColor) {
  buffer.Clear(formColor | 0xFF000000);
  buffer.SetTextColor(textColor);
  const TRect client = buffer.BoundsRect();
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      const int n = kGridColumns * r + c;
      const TRect cell = GridCellRect(client, r, c);
      if (values.phantom[n])
        buffer.FillRectS(cell.Left, cell.Top, cell.Right, cell.Bottom, kPhantomFill);
      if (values.pad[n]) buffer.FrameRectS(cell.Left, cell.Top, cell.Right, cell.Bottom, kPadFrame);
      buffer.Textout(cell, platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE,
                     QString::number(controller::EffectiveGain(values.werte[n], values.pad[n])));
    }
  }
}

}  // namespace mainwindow
