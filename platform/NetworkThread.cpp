#include "platform/NetworkThread.h"

#include <cstdio>

namespace platform {

namespace {

// Nothing on the network thread waits, so its loop ends at once; past this something is stuck.
constexpr unsigned long kJoinDeadlineMs = 2000;

}  // namespace

std::mutex& HandOverLock() {
  static std::mutex lock;
  return lock;
}

NetworkThread::NetworkThread() : context(std::make_unique<QObject>()) {
  thread.setObjectName(QStringLiteral("vorenta-net"));
  context->moveToThread(&thread);
  thread.start();
}

NetworkThread::~NetworkThread() {
  thread.quit();
  if (!thread.wait(kJoinDeadlineMs)) {
    std::fputs("Network thread did not end within 2 s\n", stderr);
    thread.terminate();
    thread.wait();
  }
}

}  // namespace platform
