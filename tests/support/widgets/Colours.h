#pragma once

#include "platform/widgets/PaintBox.h"

// The displays' colours as the tests expect them, written out here rather than taken from the
// paint code, so that a colour changed by mistake there fails a test.
namespace testsupport::colours {

constexpr platform::Argb kWhite = 0xFFFFFFFF;
constexpr platform::Argb kBlack = 0xFF000000;
constexpr platform::Argb kRed = 0xFFFF0000;
constexpr platform::Argb kBlue = 0xFF0000FF;
constexpr platform::Argb kYellow = 0xFFFFFF00;
constexpr platform::Argb kGreen = 0xFF00FF00;
constexpr platform::Argb kDarkBlue = 0xFF00007F;

}  // namespace testsupport::colours
