/*
 * Wraps AskText so that whatever a cancelled dialog leaves in its value is discarded.
 */
#include "platform/Dialogs.h"

namespace platform {

QString Dialogs::AskTextOr(const QString& caption, const QString& prompt,
                           const QString& defaultText) {
  QString value = defaultText;
  return AskText(caption, prompt, value) ? value : defaultText;
}

}  // namespace platform
