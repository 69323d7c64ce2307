/*
 * Asks and informs the user through modal Qt dialogs, each parented to the owner widget. Both
 * calls return only once the dialog is closed.
 */
#include "platform/widgets/QtDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace platform {

bool QtDialogs::AskText(const QString& caption, const QString& prompt, QString& value) {
  bool ok = false;
  QString text = QInputDialog::getText(owner_, caption, prompt, QLineEdit::Normal, value, &ok);
  // Cancelling leaves the caller's value as it was.
  if (ok) value = text;
  return ok;
}

int QtDialogs::ShowMessage(const QString& text, const QString& caption, unsigned flags) {
  QMessageBox box(owner_);
  box.setWindowTitle(caption);
  box.setText(text);
  // The icon is a number in bits 4 to 7, compared whole rather than tested bit by bit.
  if ((flags & 0xF0) == kWarningIcon) {
    box.setIcon(QMessageBox::Warning);
  } else if ((flags & 0xF0) == kErrorIcon) {
    box.setIcon(QMessageBox::Critical);
  }
  if ((flags & 0xF) == kYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    if ((flags & kDefaultSecond) != 0) box.setDefaultButton(QMessageBox::No);
    // Whatever is not Yes counts as No.
    return box.exec() == QMessageBox::Yes ? kAnsweredYes : kAnsweredNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return kAnsweredOk;
}

}  // namespace platform
