#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/ControlSocket.h"
#include "platform/ControlSocketAccess.h"
#include "platform/Win32Error.h"

// A named pipe. Pipe names are one namespace for the whole machine and the settings key's name is
// the same for every user, so the user's SID is part of the name: each user of a shared PC has
// a control socket of their own.
namespace platform {
namespace {

struct OwnedHandle {
  HANDLE handle = nullptr;
  ~OwnedHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

// This process's user as "S-1-5-21-...", or empty with the reason.
QString UserSid(std::string& problem) {
  OwnedHandle token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.handle) == 0) {
    problem = "no access token: " + Win32ErrorMessage(GetLastError());
    return {};
  }
  DWORD bytes = 0;
  GetTokenInformation(token.handle, TokenUser, nullptr, 0, &bytes);
  std::vector<BYTE> user(bytes);
  if (bytes == 0 || GetTokenInformation(token.handle, TokenUser, user.data(), bytes, &bytes) == 0) {
    problem = "no user in the access token: " + Win32ErrorMessage(GetLastError());
    return {};
  }
  wchar_t* text = nullptr;
  if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text) == 0) {
    problem = "the user's SID cannot be written: " + Win32ErrorMessage(GetLastError());
    return {};
  }
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  return QString::fromWCharArray(text);
}

}  // namespace

ControlSocketPath ControlSocketPathFor(const QString& settingsFile) {
  std::string problem;
  const QString sid = UserSid(problem);
  if (sid.isEmpty()) return {{}, problem};
  return {ControlSocketName(sid + '\n' + settingsFile), {}};
}

bool FromSameUser(const QLocalSocket&) {
  return true;  // the pipe's own access list (the server's user access option) admits no other
}

}  // namespace platform
