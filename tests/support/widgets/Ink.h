#pragma once

#include <QImage>

namespace testsupport {

// What text drawn on a plain background left in an image, in device pixels.
struct Ink {
  int width = 0;  // of the box around every pixel that is not the background; 0 when none
  int height = 0;
  int textColoured = 0;  // pixels of exactly the text colour
  // Every aligned 2 x 2 block is one colour, as in a bitmap scaled up to twice its size.
  bool onlyTwoByTwoBlocks = true;
};

Ink InkOf(const QImage& image, QRgb background, QRgb text);

}  // namespace testsupport
