#include "platform/widgets/QtDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace platform {

bool QtDialogs::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  bool ok = false;
  QString text = QInputDialog::getText(owner_, caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = text;
  return ok;
}

int QtDialogs::MessageBoxW(const QString& text, const QString& caption, unsigned flags) {
  QMessageBox box(owner_);
  box.setWindowTitle(caption);
  box.setText(text);
  if ((flags & 0xF0) == MB_ICONWARNING) {
    box.setIcon(QMessageBox::Warning);
  } else if ((flags & 0xF0) == MB_ICONERROR) {
    box.setIcon(QMessageBox::Critical);
  }
  if ((flags & 0xF) == MB_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return IDOK;
}

}  // namespace platform
