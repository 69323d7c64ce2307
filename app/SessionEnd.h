#pragma once

#include <functional>
#include <memory>

struct SessionWindow;

// While it lives, the end of the user's session (log-off, shut-down) ends the run regularly, with
// the settings saved. On Linux that end comes as SIGHUP or SIGTERM, which the stop signals turn
// into a regular exit. Windows tells a process's windows and ends the process as soon as they have
// answered, so there endRun runs the shutdown before the answer; a request to close those windows
// (taskkill) ends the run as closing the main window does.
class SessionEndWatch {
 public:
  explicit SessionEndWatch(const std::function<void()>& endRun);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  std::unique_ptr<SessionWindow> window;
};
