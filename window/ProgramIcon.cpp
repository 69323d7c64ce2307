/*
 * Looks the program's icon up in the desktop theme, with an icon assembled from built-in PNG
 * resources as the fallback.
 */
#include "window/ProgramIcon.h"

#include <QString>

namespace mainwindow {
namespace {

constexpr int kBundledSizes[] = {16, 24, 32, 48, 64, 128, 256};

QIcon BundledIcon() {
  QIcon icon;
  for (int size : kBundledSizes) {
    // Size 16 fills both %1 places, giving the folder "16x16".
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(kProgramId),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace

QIcon ProgramIcon() {
  return QIcon::fromTheme(QString::fromLatin1(kProgramId), BundledIcon());
}

}  // namespace mainwindow
