#include "platform/Dialogs.h"

namespace platform {

QString Dialogs::InputBox(const QString& caption, const QString& prompt,
                          const QString& defaultText) {
  QString value = defaultText;
  return InputQuery(caption, prompt, value) ? value : defaultText;
}

}  // namespace platform
