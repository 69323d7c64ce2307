#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

// A timer that runs while enabled and calls its handler at each interval. Enabling a timer that
// already runs keeps its earlier start; the handlers here disable it first, which makes it a
// one-shot.
class EnableTimer : public QObject {
  Q_OBJECT
 public:
  EnableTimer(int intervalMs, std::function<void()> onTimer, QObject* parent = nullptr);
  void SetEnabled(bool enabled);
  bool Enabled() const { return timer_.isActive(); }
  // Time left until the handler runs; -1 while disabled.
  int RemainingMs() const { return timer_.remainingTime(); }

 private:
  QTimer timer_;
  std::function<void()> onTimer_;
};

}  // namespace platform
