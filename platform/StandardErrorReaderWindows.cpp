#include <windows.h>

#include "platform/StandardError.h"

namespace platform {

// No journal on Windows. A console is a person's terminal; the console mode is asked rather than
// _isatty, which also holds for the NUL device and other character devices.
ErrorReader ReaderOfStandardError() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0 ? ErrorReader::Terminal
                                                                    : ErrorReader::Other;
}

}  // namespace platform
