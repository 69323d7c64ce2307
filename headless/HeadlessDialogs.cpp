#include "headless/HeadlessDialogs.h"

#include <cstdio>

bool HeadlessDialogs::AskText(const QString&, const QString&, QString&) {
  return false;
}

int HeadlessDialogs::ShowMessage(const QString& text, const QString&, unsigned flags) {
  // The bridge logs every error before it shows it, so an error box adds no second line.
  if ((flags & 0xF0) != platform::kErrorIcon)
    std::fprintf(stderr, "%s\n", qPrintable(text.simplified()));
  // No one is there to confirm, so a question gets the answer that changes nothing.
  return (flags & 0xF) == platform::kYesNo ? platform::kAnsweredNo : platform::kAnsweredOk;
}
