#include <windows.h>

#include "tools/tiosim/InputLines.h"

namespace tiosim {
namespace {

constexpr DWORD kLookAtStopMs = 200;

// Whether input can be read without blocking past the next look at the stop: a pipe tells how
// much waits in it; a console or a file is waited on as a handle.
bool InputWaits(HANDLE input, bool isPipe) {
  if (!isPipe) return WaitForSingleObject(input, kLookAtStopMs) == WAIT_OBJECT_0;
  DWORD waiting = 0;
  if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) return true;  // its end
  if (waiting == 0) Sleep(kLookAtStopMs / 4);
  return waiting > 0;
}

}  // namespace

void ReadInputLines(const std::function<void(const std::string&)>& take,
                    const std::atomic<bool>& stop) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  const bool isPipe = GetFileType(input) == FILE_TYPE_PIPE;
  std::string pending;
  while (!stop) {
    if (!InputWaits(input, isPipe)) continue;
    char chunk[1024];
    DWORD n = 0;
    if (!ReadFile(input, chunk, sizeof chunk, &n, nullptr) || n == 0) return;
    pending.append(chunk, n);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) take(line);
    }
  }
}

}  // namespace tiosim
