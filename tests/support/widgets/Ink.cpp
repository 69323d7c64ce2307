/*
 * Measures drawn text by scanning an image once, pixel by pixel.
 */
#include "tests/support/widgets/Ink.h"

#include <algorithm>

namespace testsupport {

Ink InkOf(const QImage& image, QRgb background, QRgb text) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  Ink ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Compares with the block's top-left pixel: (5, 3) is checked against (4, 2).
      if (pixel != image.pixel(x & ~1, y & ~1)) ink.onlyTwoByTwoBlocks = false;
      if (pixel == background) continue;
      ink.textColoured += pixel == text;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // right is still -1 when every pixel was background, so both sizes stay 0.
  if (right >= 0) {
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
  }
  return ink;
}

}  // namespace testsupport
