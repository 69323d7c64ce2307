#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
 public:
  MessageEvent(UINT msg, WPARAM w, LPARAM l)
      : QEvent(kMessageEvent), msg(msg), wParam(w), lParam(l) {}
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Guards the handle table; held while posting so that a window cannot go away mid-post.
std::mutex& WindowsLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<HWND, MessageWindow*>& Windows() {
  static std::unordered_map<HWND, MessageWindow*> windows;
  return windows;
}

HWND NextHandle() {
  static HWND next = 0x10000;
  return ++next;
}

}  // namespace

MessageWindow::MessageWindow(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  std::lock_guard guard(WindowsLock());
  handle_ = NextHandle();
  Windows()[handle_] = this;
}

MessageWindow::~MessageWindow() {
  std::lock_guard guard(WindowsLock());
  Windows().erase(handle_);
}

bool MessageWindow::event(QEvent* e) {
  // Qt's queue hands the event over under a lock the thread sanitizer cannot see; the poster held
  // this one while posting, so taking it here, before the event is read at all, orders the
  // event's contents for the checker too.
  { std::lock_guard ordered(WindowsLock()); }
  if (e->type() != kMessageEvent) return QObject::event(e);
  auto* message = static_cast<MessageEvent*>(e);
  try {
    if (handler_) handler_(message->msg, message->wParam, message->lParam);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Unhandled error in message 0x%x: %s\n", message->msg, error.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled error in message 0x%x\n", message->msg);
  }
  return true;
}

bool PostMessageW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard guard(WindowsLock());
  auto found = Windows().find(window);
  if (found == Windows().end()) return false;
  QCoreApplication::postEvent(found->second, new MessageEvent(msg, wParam, lParam));
  return true;
}

void ProcessPendingMessages() {
  QCoreApplication::sendPostedEvents(nullptr, kMessageEvent);
}

}  // namespace platform
