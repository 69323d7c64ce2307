/* restore-window.exe CAPTION: restores the top-level windows whose caption begins with CAPTION,
 * as a click on a minimised window's task bar button does; for make screenshot under Wine, where
 * no window manager restores Vorenta's minimised start. Exit status 1 when none was found. */
#include <string.h>
#include <wchar.h>
#include <windows.h>

static const wchar_t* wanted;
static int restored;

static BOOL CALLBACK RestoreIfWanted(HWND window, LPARAM unused) {
  wchar_t caption[256];
  (void)unused;
  if (GetWindowTextW(window, caption, 256) > 0 && wcsncmp(caption, wanted, wcslen(wanted)) == 0) {
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    restored = 1;
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wanted = argv[1];
  EnumWindows(RestoreIfWanted, 0);
  return restored ? 0 : 1;
}
