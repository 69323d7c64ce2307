/*
 * Builds the main form's child controls and positions them. BuildMainWindowLayout styles the form,
 * creates each control as a child of it and returns plain pointers, so the form owns the controls
 * and the returned struct frees nothing. The status bar alone sits in a Qt layout; the others get
 * fixed geometry from PlaceControls, which keeps no state and can run again for each new client
 * size. The colour functions read the palette that StyleForm has set.
 */
#include "window/MainWindowLayout.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/widgets/PaintBox.h"
#include "window/ProgramIcon.h"

namespace mainwindow {
namespace {

QStatusBar* MakeStatusBar(QWidget& form) {
  auto* bar = new QStatusBar(&form);
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
  auto* panel = new QLabel(bar);
  panel->setFixedWidth(50);
  bar->addWidget(panel);
  // At the default height the bar starts at 279 - 19 = 260, which leaves 6 pixels below the log's
  // bottom edge at 254.
  bar->setFixedHeight(kStatusBarHeight);
  // A layout that holds only the status bar keeps it on the bottom edge; every other control
  // keeps the place it was given.
  auto* dock = new QVBoxLayout(&form);
  // Without this the style's default margins would hold the bar away from the form's edges.
  dock->setContentsMargins(0, 0, 0, 0);
  dock->setSpacing(0);
  // The stretch takes all the spare height and so pushes the bar down; it must be added before the
  // bar.
  dock->addStretch();
  dock->addWidget(bar);
  return bar;
}

QPlainTextEdit* MakeLog(QWidget& form) {
  auto* memo = new QPlainTextEdit(&form);
  memo->setObjectName(QStringLiteral("log"));
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setReadOnly(false);
  // The log stays editable, yet Tab and Shift+Tab move on instead of typing a tab into it.
  memo->setTabChangesFocus(true);
  memo->setFrameStyle(QFrame::Box | QFrame::Plain);
  // Weeks of running or a flood of refused peers must not grow the memo without end; standard
  // error keeps every line.
  memo->setMaximumBlockCount(kLogLines);
  return memo;
}

QPushButton* MakeSetPortButton(QWidget& form) {
  auto* button = new QPushButton(QStringLiteral("SET PORT"), &form);
  button->setObjectName(QStringLiteral("setPortButton"));
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid palette(dark); background: palette(button); }"
                     "QPushButton:pressed { background: palette(mid); }"
                     "QPushButton:focus { border-color: palette(highlight); }"));
  return button;
}

QComboBox* MakeAddressBox(QWidget& form) {
  auto* box = new QComboBox(&form);
  box->setObjectName(QStringLiteral("addressBox"));
  box->setEditable(false);
  return box;
}

platform::PaintBox* MakePaintBox(QWidget& form, const char* name) {
  auto* box = new platform::PaintBox(&form);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

void StyleForm(QWidget& form) {
  form.setFont(platform::DialogFont());
  QPalette palette = form.palette();
  // The form is filled with the Base colour through its Window role, the same role FormColor32
  // reads, so what is painted with that colour matches the background.
  palette.setColor(QPalette::Window, palette.color(QPalette::Base));
  form.setPalette(palette);
  form.setAutoFillBackground(true);
  form.setWindowIcon(ProgramIcon());
  form.resize(kFormClientWidth, kFormClientHeight);
}

}  // namespace

MainWindowControls BuildMainWindowLayout(QWidget& form) {
  StyleForm(form);
  MainWindowControls controls;
  controls.statusBar = MakeStatusBar(form);
  controls.log = MakeLog(form);
  controls.setPortButton = MakeSetPortButton(form);
  controls.addressBox = MakeAddressBox(form);
  controls.statusStrip = MakePaintBox(form, "statusStrip");
  controls.valueGrid = MakePaintBox(form, "valueGrid");
  PlaceControls(controls, kFormClientWidth, kFormClientHeight);
  QWidget::setTabOrder(controls.log, controls.setPortButton);
  QWidget::setTabOrder(controls.setPortButton, controls.addressBox);
  // Runs the layout now, so the status bar has its geometry on return instead of after a later
  // layout event.
  form.layout()->activate();
  return controls;
}

void PlaceControls(const MainWindowControls& controls, int clientWidth, int clientHeight) {
  // A 500 by 300 client gives wider = 44 and taller = 21: the log becomes 301 by 267 and the
  // column starts at 315, ending at 492 with the same 8 pixel margin as at the default size. A
  // smaller client clamps both to 0, so the log never shrinks.
  const int wider = std::max(clientWidth - kFormClientWidth, 0);
  const int taller = std::max(clientHeight - kFormClientHeight, 0);
  controls.log->setGeometry(8, 8, 257 + wider, 246 + taller);
  const int column = 271 + wider;
  controls.valueGrid->setGeometry(column, 8, 177, 146);
  controls.statusStrip->setGeometry(column, 160, 177, 36);
  controls.setPortButton->setGeometry(column, 202, 177, 25);
  // Ends at 233 + 21 = 254, level with the log's bottom edge at the default height.
  controls.addressBox->setGeometry(column, 233, 177, 21);
}

uint32_t FormColor32(const QWidget& form) {
  // The OR forces the alpha byte to 255 and leaves red, green and blue as they are.
  return form.palette().color(QPalette::Window).rgba() | 0xFF000000u;
}

uint32_t FormTextColor32(const QWidget& form) {
  return form.palette().color(QPalette::WindowText).rgba() | 0xFF000000u;
}

}  // namespace mainwindow
