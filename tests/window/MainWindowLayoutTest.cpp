/*
 * Builds the main window's layout on a bare widget, shows it, and checks where the controls end
 * up, how Tab moves between them and which colours the form reports. The same position check runs
 * at the original size and after a resize, which shows that the status bar is the one control
 * expected to move. The form has to be shown first, because the lookup by position finds visible
 * widgets only.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "platform/widgets/PaintBox.h"
#include "window/MainWindowLayout.h"

namespace {

// The form's documented places in its client area at 96 dpi: left, top, width, height.
const QRect kLog(8, 8, 257, 246);
// The right column starts at 271 and is 177 wide. Its four controls are stacked 6 pixels apart:
// the grid ends at 154, the strip runs from 160 to 196, the button from 202 to 227, and the
// address box ends at 254, level with the log.
const QRect kSetPortButton(271, 202, 177, 25);
const QRect kAddressBox(271, 233, 177, 21);
const QRect kStatusStrip(271, 160, 177, 36);
const QRect kValueGrid(271, 8, 177, 146);

// Where the control shows on the form.
QRect PlaceOnForm(const QWidget& form, const QWidget& control) {
  return QRect(control.mapTo(&form, QPoint(0, 0)), control.size());
}

// The controls that keep their places whatever the form's size: each is what the form shows at
// the middle of its documented place, and fills that place exactly.
void ExpectFixedControlsInPlace(const QWidget& form,
                                const mainwindow::MainWindowControls& controls) {
  const std::vector<std::pair<QWidget*, QRect>> documented = {
      {controls.log, kLog},
      {controls.setPortButton, kSetPortButton},
      {controls.addressBox, kAddressBox},
      {controls.statusStrip, kStatusStrip},
      {controls.valueGrid, kValueGrid}};
  for (const auto& [control, place] : documented) {
    // childAt can return a widget nested inside the control, such as the viewport of a text edit,
    // so a descendant of the control is accepted as well.
    const QWidget* shown = form.childAt(place.center());
    ASSERT_NE(shown, nullptr) << "nothing at " << place.center().x() << "," << place.center().y();
    EXPECT_TRUE(shown == control || control->isAncestorOf(shown))
        << "the form shows another control at the middle of "
        << control->objectName().toStdString();
    EXPECT_EQ(PlaceOnForm(form, *control), place) << control->objectName().toStdString();
  }
}

// Qt's focus chain is a ring that also holds widgets Tab does not stop at. The walk skips those
// without Tab focus and those that pass focus on to a proxy. If there is no other stop it comes
// back round and returns the starting widget.
QWidget* NextTabStop(QWidget* from) {
  QWidget* next = from->nextInFocusChain();
  while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy())) {
    next = next->nextInFocusChain();
  }
  return next;
}

}  // namespace

TEST(MainWindowLayout, PlacesTheControlsWhereDocumentedAndTabsFromTheLogToTheAddressBox) {
  QWidget form;
  const mainwindow::MainWindowControls controls = mainwindow::BuildMainWindowLayout(form);
  form.show();
  // The width is the right column's end, 271 + 177 = 448, plus a margin of 8. The height is the
  // status bar's top, 260, plus its 19 pixels.
  EXPECT_EQ(form.size(), QSize(456, 279));
  ExpectFixedControlsInPlace(form, controls);
  EXPECT_EQ(PlaceOnForm(form, *controls.statusBar), QRect(0, 260, 456, 19));
  EXPECT_EQ(controls.setPortButton->text(), "SET PORT");
  EXPECT_FALSE(controls.addressBox->isEditable());
  EXPECT_FALSE(controls.log->isReadOnly());
  EXPECT_EQ(controls.log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(controls.log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(controls.log->font(), form.font());

  EXPECT_EQ(NextTabStop(controls.log), controls.setPortButton);
  EXPECT_EQ(NextTabStop(controls.setPortButton), controls.addressBox);
}

TEST(MainWindowLayout, OnlyTheStatusBarFollowsTheBottomEdge) {
  QWidget form;
  const mainwindow::MainWindowControls controls = mainwindow::BuildMainWindowLayout(form);
  form.show();
  form.resize(600, 400);
  // Lets the resize take effect before positions are read. The status bar should then start at 400
  // - 19 = 381 and span the new width of 600.
  QApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(600, 400));
  EXPECT_EQ(PlaceOnForm(form, *controls.statusBar), QRect(0, 381, 600, 19));
  ExpectFixedControlsInPlace(form, controls);
}

TEST(MainWindowLayout, FormColoursAreOpaque) {
  QWidget form;
  mainwindow::BuildMainWindowLayout(form);
  // The top byte is alpha, and 0xFF means opaque. The lower 24 bits are compared separately,
  // against the palette's Base role.
  EXPECT_EQ(mainwindow::FormColor32(form) >> 24, 0xFFu);
  EXPECT_EQ(mainwindow::FormColor32(form) & 0xFFFFFF,
            form.palette().color(QPalette::Base).rgb() & 0xFFFFFF);
  EXPECT_EQ(mainwindow::FormTextColor32(form) >> 24, 0xFFu);
}
