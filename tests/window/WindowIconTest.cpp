/*
 * Checks which icon the window gets: the program's installed files, or the desktop theme's icon
 * where the theme has one. The fixture points Qt at a temporary theme folder before the program
 * starts, and a test may first put an icon there. Icons are then compared as drawn pixels.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include "tests/support/program/ProgramFixture.h"

namespace {

// An icon theme of the test's own, chosen for the test's time; it holds the program's icon only
// when asked to.
class WindowIcon : public testsupport::ProgramFixture {
 protected:
  // The members below are initialised before this body runs, so they have already saved the
  // previous theme, and the temporary folder exists when its path is taken.
  WindowIcon() {
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("vorenta-test");
  }
  // Qt's theme settings belong to the whole process, so later tests would otherwise look for icons
  // in a deleted folder.
  ~WindowIcon() override {
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(themeSearchPaths);
  }

  // The theme draws the program's 48-pixel icon in one colour.
  void ThemeHasTheIcon(QColor color) {
    QDir folder(themes.path());
    ASSERT_TRUE(folder.mkpath("vorenta-test/48x48/apps"));
    QFile index(folder.filePath("vorenta-test/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=vorenta-test\nDirectories=48x48/apps\n\n"
        "[48x48/apps]\nSize=48\nType=Fixed\n");
    // Closing writes out the buffered text, so the index is complete before the icon is looked up.
    index.close();
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(folder.filePath("vorenta-test/48x48/apps/org.vorenta.Vorenta.png")));
  }

  // Both sides of a comparison are brought to the same pixel format, so that only the picture can
  // differ.
  static QImage Drawn(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }

  QTemporaryDir themes;
  const QString themeName = QIcon::themeName();
  const QStringList themeSearchPaths = QIcon::themeSearchPaths();
};

TEST_F(WindowIcon, WithoutAThemeIconTheWindowShowsTheInstalledFilesAtEachSize) {
  Start();
  const QIcon icon = window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage installed(QStringLiteral(VORENTA_SOURCE_DIR "/dist/icons/%1x%1/apps/"
                                                             "org.vorenta.Vorenta.png")
                               .arg(size));
    ASSERT_FALSE(installed.isNull());
    EXPECT_EQ(Drawn(icon, size), installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
}

TEST_F(WindowIcon, TheDesktopsIconThemeWins) {
  ThemeHasTheIcon(Qt::magenta);
  Start();
  EXPECT_EQ(Drawn(window->windowIcon(), 48).pixel(24, 24), QColor(Qt::magenta).rgba());
}

}  // namespace
