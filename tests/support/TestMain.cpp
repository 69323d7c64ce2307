#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QThreadPool>
#include <csignal>
#include <cstdio>

#include "tests/support/PrivateNetwork.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts: a network namespace of our own, so that nothing a test sends can
  // leave this process's loopback and parallel tests never share ports.
  const bool isolated = testsupport::EnterPrivateNetwork();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString runtime = QDir::tempPath() + "/vorenta-test-runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  }
  QApplication app(argc, argv);
  // Qt splits large image work over a pool whose hand-overs the thread sanitizer cannot see.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  ::testing::InitGoogleTest(&argc, argv);
  if (!isolated) std::fprintf(stderr, "note: running in the host's network namespace\n");
  return RUN_ALL_TESTS();
}
