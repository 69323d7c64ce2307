/*
 * Lets a test run on screens of several pixel ratios by starting the test program again as a
 * child. The parent writes the screen layout to a temporary file, runs the child with a filter for
 * the current test alone, and judges it by its exit status and output. In the child the screens
 * are found by name, and ShowOnScreen puts a window on one of them.
 */
#include "tests/support/widgets/ScaledScreens.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <string>

#include "tests/support/Wait.h"

namespace testsupport {

namespace {

struct ScaledScreen {
  const char* name;
  double ratio;
};
constexpr ScaledScreen kScreens[] = {{"ratio-1", 1.0}, {"ratio-2", 2.0}, {"ratio-1.5", 1.5}};
constexpr int kScreenWidth = 1000;
constexpr int kScreenHeight = 800;
// Set in the child's environment, so that a child without the screens fails instead of starting
// another child.
constexpr char kChildMark[] = "VORENTA_TEST_ON_SCALED_SCREENS";
constexpr int kChildTimeoutMs = 60000;

// Builds the JSON for the offscreen platform, each screen starting where the one before ends: x is
// 0 for ratio-1, 1000 for ratio-2 and 2000 for ratio-1.5, so they never overlap.
QByteArray ScreensConfiguration() {
  QByteArray screens;
  int x = 0;
  for (const ScaledScreen& screen : kScreens) {
    if (!screens.isEmpty()) screens += ',';
    screens += QStringLiteral(R"({"name":"%1","x":%2,"y":0,"width":%3,"height":%4,"dpr":%5})")
                   .arg(screen.name)
                   .arg(x)
                   .arg(kScreenWidth)
                   .arg(kScreenHeight)
                   .arg(screen.ratio)
                   .toUtf8();
    x += kScreenWidth;
  }
  return "{\"screens\":[" + screens + "]}";
}

std::string CurrentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name();
}

}  // namespace

QScreen* ScreenWithRatio(double ratio) {
  for (const ScaledScreen& wanted : kScreens) {
    // Exact comparison works because 1, 2 and 1.5 have exact binary forms.
    if (wanted.ratio != ratio) continue;
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen->name() == QLatin1String(wanted.name)) return screen;
    }
  }
  return nullptr;
}

bool OnScaledScreens() {
  // The screen names come from the configuration alone, so finding one means this is the child.
  if (ScreenWithRatio(2.0) != nullptr) return true;
  if (qEnvironmentVariableIsSet(kChildMark)) {
    ADD_FAILURE() << "the offscreen platform did not take the screens' configuration";
    return false;
  }
  QTemporaryDir folder;
  const QString configuration = folder.filePath("screens.json");
  QFile file(configuration);
  if (!file.open(QIODevice::WriteOnly) || file.write(ScreensConfiguration()) < 0) {
    ADD_FAILURE() << "cannot write " << configuration.toStdString();
    return false;
  }
  // QFile buffers what is written; closing puts the text on disk before the child opens it.
  file.close();
  // The suite's main chooses the offscreen platform; the command line gives it the screens.
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildMark, QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The platform argument splits at colons, so a Windows path with its drive cannot stand there.
  child.setWorkingDirectory(folder.path());
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("-platform"), QStringLiteral("offscreen:configfile=screens.json"),
               QString::fromStdString("--gtest_filter=" + CurrentTestName())});
  const bool finished = child.waitForFinished(kChildTimeoutMs);
  const std::string output = child.readAll().toStdString();
  // A timeout or a crash becomes -1, so neither can pass for exit code 0.
  const int status = finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  // A filter that matched nothing would pass as well; the child must have run this one test.
  EXPECT_TRUE(status == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos)
      << "the run on scaled screens failed (status " << status << "):\n"
      << output;
  // False even after a good run, so that the parent skips the checks the child has made.
  return false;
}

bool ShowOnScreen(QWidget& window, double ratio) {
  QScreen* screen = ScreenWithRatio(ratio);
  if (screen == nullptr) return false;
  window.move(screen->geometry().topLeft() + QPoint(20, 20));
  window.show();
  if (!WaitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
    return false;
  // The handle exists only once the window is shown, so a window that came up on another screen is
  // moved here.
  if (window.screen() != screen) window.windowHandle()->setScreen(screen);
  return WaitUntil([&] { return window.devicePixelRatioF() == ratio; });
}

}  // namespace testsupport
