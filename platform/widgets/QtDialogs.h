/*
 * Implements the dialog interface with Qt's own boxes, all of them parented to one owner widget.
 */
#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace platform {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}
  bool AskText(const QString& caption, const QString& prompt, QString& value) override;
  int ShowMessage(const QString& text, const QString& caption, unsigned flags) override;

 private:
  // Borrowed: never deleted here.
  QWidget* owner_;
};

}  // namespace platform
