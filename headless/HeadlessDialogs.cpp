#include "headless/HeadlessDialogs.h"

#include <cstdio>

bool THeadlessDialogs::InputQuery(const QString&, const QString&, QString&) {
  return false;
}

int THeadlessDialogs::MessageBoxW(const QString& text, const QString&, unsigned flags) {
  // The bridge logs every error before it shows it, so an error box adds no second line.
  if ((flags & 0xF0) != platform::MB_ICONERROR)
    std::fprintf(stderr, "%s\n", qPrintable(text.simplified()));
  // No one is there to confirm, so a question gets the answer that changes nothing.
  return (flags & 0xF) == platform::MB_YESNO ? platform::IDNO : platform::IDOK;
}
