#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace platform {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  int MessageBoxW(const QString& text, const QString& caption, unsigned flags) override;

 private:
  QWidget* owner_;
};

}  // namespace platform
