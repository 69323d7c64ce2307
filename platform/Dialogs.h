#pragma once

#include <QString>

namespace platform {

// The values of the message box flags and answers that callers pass and test.
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The modal dialogs the program asks the user with; a test answers them without a person.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // True when confirmed; value holds the edited text then.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  // The edited text when confirmed, the default when cancelled; asked through InputQuery.
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText);
  virtual int MessageBoxW(const QString& text, const QString& caption, unsigned flags) = 0;
};

}  // namespace platform
