/*
 * Turns a Windows error code into the system's message, or into the bare number when there is
 * none.
 */
#include <windows.h>

#include <QString>

#include "platform/Win32Error.h"

namespace platform {

std::string Win32ErrorMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  QString text =
      length > 0 ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)) : QString();
  LocalFree(buffer);
  // System messages usually end in a line break, so trimming must come first for the full stop to
  // be found.
  text = text.trimmed();
  if (text.endsWith(u'.')) text.chop(1);
  if (text.isEmpty()) return "Windows error " + std::to_string(code);
  return text.toStdString();
}

}  // namespace platform
