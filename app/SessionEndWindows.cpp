#include <windows.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "app/SessionEnd.h"
#include "platform/Win32Error.h"

// A hidden top-level window of its own: Qt's own message window is not told of the session's
// end, and a run without a window has no other.
struct SessionWindow {
  std::function<void()> endRun;
  HWND handle = nullptr;
  bool ended = false;
};

namespace {

const wchar_t kWindowClass[] = L"VorentaSessionEnd";

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* session = reinterpret_cast<SessionWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE && session != nullptr && !session->ended) {
        session->ended = true;
        session->endRun();
      }
      return 0;
    case WM_CLOSE:
      QCoreApplication::quit();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SessionWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when a watch before this one registered it
}

}  // namespace

SessionEndWatch::SessionEndWatch(const std::function<void()>& endRun)
    : window(std::make_unique<SessionWindow>()) {
  window->endRun = endRun;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterWindowClass(instance);
  window->handle = CreateWindowExW(0, kWindowClass, L"Vorenta", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                   nullptr, instance, nullptr);
  if (window->handle == nullptr) {
    // Wine without a display fails without saying why.
    const DWORD error = GetLastError();
    const std::string reason =
        error == ERROR_SUCCESS ? "no window can be made" : platform::Win32ErrorMessage(error);
    std::fprintf(stderr, "Log-off and shut-down end the run without shutdown: %s\n",
                 reason.c_str());
    return;
  }
  SetWindowLongPtrW(window->handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
}

SessionEndWatch::~SessionEndWatch() {
  if (window->handle != nullptr) DestroyWindow(window->handle);
}
