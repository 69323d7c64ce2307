/*
 * Drives the window by keyboard alone: leaving the log with Tab, ending the program with Ctrl+Q
 * and opening the popup menu. Key events go to a chosen control, and the results are read from the
 * focus, the stored settings and the menu's place.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/support/Wait.h"
#include "tests/support/program/ProgramFixture.h"

using testsupport::WaitUntil;

namespace {

class WindowKeys : public testsupport::ProgramFixture {
 protected:
  // The window must be active, not just visible, because QApplication::focusWidget() gives nothing
  // while no window of the program has the focus.
  MainWindow& StartActive() {
    Start();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
  }
  QPlainTextEdit* Memo() { return window->findChild<QPlainTextEdit*>("log"); }
  // Gives nullptr if the menu has not appeared within two seconds.
  QMenu* OpenMenu() {
    QMenu* menu = window->PopupMenu();
    return WaitUntil([&] { return menu->isVisible(); }, 2000) ? menu : nullptr;
  }
};

TEST_F(WindowKeys, TabAndShiftTabLeaveTheLogAndTypeNothingIntoIt) {
  StartActive();
  const QString before = Memo()->toPlainText();
  Memo()->setFocus();
  QTest::keyClick(Memo(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->findChild<QPushButton*>("setPortButton"));
  Memo()->setFocus();
  QTest::keyClick(Memo(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_NE(QApplication::focusWidget(), Memo());
  EXPECT_EQ(Memo()->toPlainText(), before);
  EXPECT_FALSE(Memo()->isReadOnly()) << "the log keeps its editable text";
}

// Runs the application's loop as the program does: it must end with the window.
TEST_F(WindowKeys, CtrlQEndsTheProgramLikeClosingTheWindowAndTheShutdownWritesTheSettings) {
  StartActive();
  // The setting must be absent now, so that finding it after Stop proves the shutdown wrote it.
  ASSERT_FALSE(StoredString("MyIp"));
  // Queued, so that the key arrives once exec() below is running; pressed earlier, there would be
  // no loop for it to end.
  QTimer::singleShot(0, window.get(),
                     [&] { QTest::keyClick(Memo(), Qt::Key_Q, Qt::ControlModifier); });
  QTimer guard;
  guard.setSingleShot(true);
  // If the loop outlives the window, this ends it with 1 after five seconds, so the test fails
  // instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0) << "the loop did not end with the window";
  EXPECT_FALSE(window->isVisible());
  Stop();
  EXPECT_EQ(StoredString("MyIp"), "127.0.0.1") << "written by the shutdown";
}

TEST_F(WindowKeys, MenuKeyAndShiftF10OpenThePopupAtTheFocusedControlOrTheCentre) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* focused;  // nullptr: no control has the focus
  };
  const std::vector<Case> cases = {
      {"Menu key in the log", Qt::Key_Menu, Qt::NoModifier, "log"},
      {"Shift+F10 on the button", Qt::Key_F10, Qt::ShiftModifier, "setPortButton"},
      {"Menu key, nothing focused", Qt::Key_Menu, Qt::NoModifier, nullptr},
  };
  StartActive();
  // Set after the start, so the caption of this slot's menu item is right only if it is refreshed
  // when the menu opens.
  bridge->Slots().SetAddress(1, "127.0.0.9");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* focused = c.focused ? window->findChild<QWidget*>(c.focused) : nullptr;
    if (focused)
      focused->setFocus();
    else if (QWidget* any = window->focusWidget())
      any->clearFocus();
    QTest::keyClick(focused ? focused : window.get(), c.key, c.modifiers);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    const QWidget* at = focused ? focused : window.get();
    EXPECT_EQ(menu->pos(), at->mapToGlobal(at->rect().center()));
    EXPECT_EQ(menu->actions()[3]->text(), "TIO 2: 127.0.0.9") << "captions set as it opened";
    menu->close();
    // The next case waits for the same menu to be visible, so one still open from this case would
    // make it pass wrongly.
    ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }, 2000));
  }
}

}  // namespace
