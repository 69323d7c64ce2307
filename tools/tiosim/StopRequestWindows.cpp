/*
 * A console control handler sets a manual-reset event that the waiting thread blocks on, so a
 * request that comes before the wait is kept.
 */
#include <windows.h>

#include "tools/tiosim/StopRequest.h"

namespace tiosim {
namespace {

HANDLE stopRequested = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(stopRequested);
  return TRUE;
}

}  // namespace

void PrepareStopRequests() {
  stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStopRequest() {
  if (stopRequested == nullptr) return;
  WaitForSingleObject(stopRequested, INFINITE);
}

}  // namespace tiosim
