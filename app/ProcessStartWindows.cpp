#include <windows.h>

#include <cstdio>

#include "app/ProcessStart.h"

namespace {

bool Led(DWORD stream) {
  const HANDLE handle = GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

struct Streams {
  bool output = Led(STD_OUTPUT_HANDLE);
  bool error = Led(STD_ERROR_HANDLE);
};

// Streams led to a pipe or a file stay there; the others go to the console now attached.
void ToConsole(const Streams& before) {
  if (!before.output) std::freopen("CONOUT$", "w", stdout);
  if (!before.error) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

void PrepareProcess() {
  const Streams before;
  if (before.output && before.error) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) ToConsole(before);
}

void ProvideConsole() {
  const Streams before;
  if (before.error || GetConsoleWindow() != nullptr) return;
  if (AllocConsole()) ToConsole(before);
}
