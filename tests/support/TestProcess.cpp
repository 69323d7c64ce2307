#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QThreadPool>
#include <csignal>
#include <cstdio>

#include "tests/support/PrivateNetwork.h"

namespace testsupport {

bool PrepareTestProcess() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Nothing a test sends can leave this process's loopback, and parallel tests never share ports.
  const bool isolated = EnterPrivateNetwork();
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString runtime = QDir::tempPath() + "/vorenta-test-runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  }
  return isolated;
}

int RunTests(int argc, char** argv, bool isolated) {
  // Qt splits large image work over a pool whose hand-overs the thread sanitizer cannot see.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  // As in the program: every peer of a test is on loopback or in its own namespace, and the
  // system's proxy lookup runs on a thread of Qt's whose hand-overs the sanitizer cannot see.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  ::testing::InitGoogleTest(&argc, argv);
  if (!isolated) std::fprintf(stderr, "note: running in the host's network namespace\n");
  return RUN_ALL_TESTS();
}

}  // namespace testsupport
