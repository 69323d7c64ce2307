/*
 * Plays the part of Windows towards the session-end window: finds it as a top-level window, sends
 * or posts it the messages of a session's end or a request to close, and counts how often the
 * shutdown callback runs. Sent messages are handled before the call returns, so the count can be
 * checked at once. The posted one waits for the event loop.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTimer>

#include "app/SessionEnd.h"

namespace {

// Any value but 0 would do: it sets an exit forced by the time limit apart from a regular quit.
constexpr int kNoQuit = 7;
constexpr int kMostRunMs = 5000;

// The watch's window among this process's top-level windows, as Windows finds them to tell them
// of the session's end.
HWND WatchWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  // The callback captures nothing, as a plain function pointer requires, so the result travels
  // through the LPARAM. Returning FALSE stops the search at the first match.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM into) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) != L"VorentaSessionEnd") return TRUE;
        reinterpret_cast<Search*>(into)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Wine without a display makes no window unless its null display driver is chosen.
bool WindowsCanBeMade() {
  const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (probe != nullptr) DestroyWindow(probe);
  return probe != nullptr;
}

class SessionEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowsCanBeMade())
      GTEST_SKIP() << "no window can be made here: no display, and Wine's null display driver "
                      "(HKCU\\Software\\Wine\\Drivers, Graphics=null) is not chosen";
  }

  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so they are
  // members that outlive the application object in the test body.
  int argc = 1;
  char name[8] = "windows";
  char* argv[2] = {name, nullptr};
};

TEST_F(SessionEndTest, TheRunsShutdownIsOverBeforeWindowsIsAnswered) {
  QCoreApplication app(argc, argv);
  int shutdowns = 0;
  {
    // The inner scope ends the watch while the application still exists, so the check after it can
    // show that the window went with it.
    const SessionEndWatch watch([&shutdowns] { ++shutdowns; });
    const HWND window = WatchWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(shutdowns, 0) << "asking is not ending";
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(shutdowns, 0) << "a session end called off goes on running";
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(shutdowns, 1);
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(shutdowns, 1) << "one shutdown, however many windows are told";
  }
  EXPECT_EQ(WatchWindow(), nullptr);
}

TEST_F(SessionEndTest, ARequestToCloseEndsTheRunAsClosingTheWindowDoes) {
  QCoreApplication app(argc, argv);
  int shutdowns = 0;
  const SessionEndWatch watch([&shutdowns] { ++shutdowns; });
  ASSERT_NE(WatchWindow(), nullptr);
  // Posted before the loop runs, so it waits in the thread's queue until exec picks it up.
  PostMessageW(WatchWindow(), WM_CLOSE, 0, 0);
  QTimer::singleShot(kMostRunMs, &app, [] { QCoreApplication::exit(kNoQuit); });
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(shutdowns, 0) << "the shutdown follows the loop's end, as at any regular exit";
  EXPECT_NE(WatchWindow(), nullptr) << "the window outlives the request";
}

}  // namespace
