// The main of the suites that show widgets. The offscreen platform is chosen here and nowhere
// else, so that it holds for ctest, for a suite run by hand and for the listing that discovers
// the tests; the pixels the tests compare are the offscreen platform's, whatever session runs them.
#include <QApplication>

#include "tests/support/TestProcess.h"

int main(int argc, char** argv) {
  const bool isolated = testsupport::PrepareTestProcess();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return testsupport::RunTests(argc, argv, isolated);
}
