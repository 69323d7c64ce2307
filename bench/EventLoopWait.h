#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace bench {

// Runs this thread's event loop until done() or limitMs, checking done() every millisecond. A
// test's wait may sleep between its turns of the loop; here that sleep would be measured as the
// program's own delay.
inline bool RunEventsUntil(const std::function<bool()>& done, int limitMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setTimerType(Qt::PreciseTimer);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limitMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  check.start(1);
  loop.exec();
  return done();
}

inline void RunEventsFor(int ms) {
  RunEventsUntil([] { return false; }, ms);
}

}  // namespace bench
