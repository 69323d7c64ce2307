/*
 * Wraps a repeating QTimer whose timeouts reach a stored handler, if there is one.
 */
#include "platform/EnableTimer.h"

namespace platform {

EnableTimer::EnableTimer(int intervalMs, std::function<void()> onTimer, QObject* parent)
    : QObject(parent), onTimer_(std::move(onTimer)) {
  timer_.setInterval(intervalMs);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (onTimer_) onTimer_();
  });
}

void EnableTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
  } else if (!timer_.isActive()) {
    // start() on a running QTimer would begin its interval anew.
    timer_.start();
  }
}

}  // namespace platform
