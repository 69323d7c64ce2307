#pragma once

#include "platform/widgets/PaintBox32.h"

// The displays' colours as the tests expect them, written out here rather than taken from the
// paint code, so that a colour changed by mistake there fails a test.
namespace testsupport::colours {

constexpr platform::TColor32 kWhite = 0xFFFFFFFF;
constexpr platform::TColor32 kBlack = 0xFF000000;
constexpr platform::TColor32 kRed = 0xFFFF0000;
constexpr platform::TColor32 kBlue = 0xFF0000FF;
constexpr platform::TColor32 kYellow = 0xFFFFFF00;
constexpr platform::TColor32 kGreen = 0xFF00FF00;
constexpr platform::TColor32 kDarkBlue = 0xFF00007F;

}  // namespace testsupport::colours
