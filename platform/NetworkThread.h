#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {

// Qt queues a call under a lock of its own that the thread sanitizer cannot see; this one it
// sees. Held while a call is posted and, empty, once before the call runs.
std::mutex& HandOverLock();

// Runs `call` on the thread of `receiver`, after the calls posted to it before; Qt drops it when
// `receiver` is destroyed first. The poster must know `receiver` alive while it posts.
template <typename Call>
void PostTo(QObject* receiver, Call call) {
  const std::lock_guard posting(HandOverLock());
  QMetaObject::invokeMethod(
      receiver,
      [call = std::move(call)]() mutable {
        { const std::lock_guard ordered(HandOverLock()); }
        call();
      },
      Qt::QueuedConnection);
}

// The one thread every socket lives on, with an event loop of its own. Started by the
// constructor from the calling thread, so that it runs in that thread's network namespace.
class NetworkThread {
 public:
  NetworkThread();
  // Ends the event loop and joins the thread; whatever lives there must be gone by then.
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // The receiver of calls posted to the thread.
  QObject* Context() const { return context.get(); }
  bool IsCurrent() const { return QThread::currentThread() == &thread; }

  template <typename Call>
  void Post(Call call) {
    PostTo(Context(), std::move(call));
  }

  // Runs `call` there and returns its result, or rethrows what it threw. Nothing on the network
  // thread waits, so this is short; never called from the network thread itself.
  template <typename Call>
  auto Run(Call call) -> decltype(call()) {
    using Result = decltype(call());
    std::promise<Result> promise;
    std::future<Result> result = promise.get_future();
    Post([&promise, &call] {
      try {
        if constexpr (std::is_void_v<Result>) {
          call();
          promise.set_value();
        } else {
          promise.set_value(call());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    return result.get();
  }

 private:
  QThread thread;
  std::unique_ptr<QObject> context;
};

}  // namespace platform
