#pragma once

class QScreen;
class QWidget;

namespace testsupport {

// Runs the current test again in a child process whose offscreen platform has three screens side
// by side, of device pixel ratio 1, 2 and 1.5, and fails this test when the child's run fails.
// Returns true in the child, which then does the test's checks; false in the parent, whose part
// ends there.
bool OnScaledScreens();

// In the child: the screen of that device pixel ratio (1, 2 or 1.5), null when there is none.
QScreen* ScreenWithRatio(double ratio);

// In the child: shows the top-level widget on the screen of that ratio and waits until it is
// exposed there; false when it never is.
bool ShowOnScreen(QWidget& window, double ratio);

}  // namespace testsupport
