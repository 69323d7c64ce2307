#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "platform/widgets/PaintBox32.h"
#include "window/MainWindowLayout.h"

namespace {

struct Placed {
  const char* name;
  QRect geometry;
};

std::vector<Placed> FixedControls() {
  return {{"Memo1", {8, 8, 257, 246}},
          {"Button2", {271, 202, 177, 25}},
          {"cbPort", {271, 233, 177, 21}},
          {"pbTioState", {271, 160, 177, 36}},
          {"pData", {271, 8, 177, 146}}};
}

void ExpectFixedControlsInPlace(const QWidget& form) {
  for (const Placed& placed : FixedControls()) {
    auto* control = form.findChild<QWidget*>(placed.name);
    ASSERT_NE(control, nullptr) << placed.name;
    EXPECT_EQ(control->geometry(), placed.geometry) << placed.name;
  }
}

QWidget* NextTabStop(QWidget* from) {
  QWidget* next = from->nextInFocusChain();
  while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy())) {
    next = next->nextInFocusChain();
  }
  return next;
}

}  // namespace

TEST(MainWindowLayout, PlacesTheControlsInTabOrder) {
  QWidget form;
  const mainwindow::MainWindowControls controls = mainwindow::BuildMainWindowLayout(form);
  EXPECT_EQ(form.size(), QSize(456, 279));
  ExpectFixedControlsInPlace(form);
  EXPECT_EQ(controls.StatusBar1->geometry(), QRect(0, 260, 456, 19));
  EXPECT_EQ(controls.StatusBar1->objectName(), "StatusBar1");
  EXPECT_EQ(controls.Button2->text(), "SET PORT");
  EXPECT_FALSE(controls.cbPort->isEditable());
  EXPECT_FALSE(controls.Memo1->isReadOnly());
  EXPECT_EQ(controls.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(controls.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(controls.Memo1->font(), form.font());

  const QObjectList children = form.children();
  std::vector<QObject*> widgets;
  for (QObject* child : children) {
    if (child->isWidgetType()) widgets.push_back(child);
  }
  const std::vector<QObject*> order = {controls.StatusBar1, controls.Memo1,      controls.Button2,
                                       controls.cbPort,     controls.pbTioState, controls.pData};
  EXPECT_EQ(widgets, order);
  EXPECT_EQ(NextTabStop(controls.Memo1), controls.Button2);
  EXPECT_EQ(NextTabStop(controls.Button2), controls.cbPort);
}

TEST(MainWindowLayout, OnlyTheStatusBarFollowsTheBottomEdge) {
  QWidget form;
  const mainwindow::MainWindowControls controls = mainwindow::BuildMainWindowLayout(form);
  form.show();
  QApplication::processEvents();
  form.resize(600, 400);
  QApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(600, 400));
  EXPECT_EQ(controls.StatusBar1->geometry(), QRect(0, 381, 600, 19));
  ExpectFixedControlsInPlace(form);
}

TEST(MainWindowLayout, FormColoursAreOpaque) {
  QWidget form;
  mainwindow::BuildMainWindowLayout(form);
  EXPECT_EQ(mainwindow::FormColor32(form) >> 24, 0xFFu);
  EXPECT_EQ(mainwindow::FormColor32(form) & 0xFFFFFF,
            form.palette().color(QPalette::Base).rgb() & 0xFFFFFF);
  EXPECT_EQ(mainwindow::FormTextColor32(form) >> 24, 0xFFu);
}
