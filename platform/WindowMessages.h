#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace platform {

using HWND = std::uintptr_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr UINT WM_APP = 0x8000;

// A window that any thread may post messages to. Messages are handled on the thread the window
// lives on, one at a time, in posting order. The handle stays unique for the whole run, so a post
// to a window that is gone finds nothing and fails quietly.
class MessageWindow : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

  explicit MessageWindow(Handler handler, QObject* parent = nullptr);
  ~MessageWindow() override;

  HWND Handle() const { return handle_; }

 protected:
  bool event(QEvent* e) override;

 private:
  Handler handler_;
  HWND handle_;
};

// Queues a message for the window; false when no such window exists.
bool PostMessageW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles every message already posted to windows of the calling thread, once.
void ProcessPendingMessages();

}  // namespace platform
