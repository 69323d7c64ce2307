// The main of the suites below the widgets: a core application, so that they run without any GUI
// platform, as the bridge itself does.
#include <QCoreApplication>

#include "tests/support/TestProcess.h"

int main(int argc, char** argv) {
  const bool isolated = testsupport::PrepareTestProcess();
  QCoreApplication app(argc, argv);
  return testsupport::RunTests(argc, argv, isolated);
}
