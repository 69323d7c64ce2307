/*
 * Gives the two painted displays words, which they would otherwise lack for screen readers and
 * tool tips. A screen reader's request passes through DisplayAccessibleFactory and
 * DisplayAccessible to DisplayDescription, which lists a whole display; a tool tip event passes
 * through eventFilter to TipAt, which describes one box or cell. Both read the bridge at that
 * moment and store no text. ConnectGlance sets up both paths and needs the form to be built.
 */
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QToolTip>

#include "platform/widgets/PaintBox.h"
#include "window/DisplayGeometry.h"
#include "window/DisplayGlance.h"
#include "window/MainWindow.h"

namespace {

// A display's description is read when a screen reader asks, so that it is never stale and no
// console record pays for it.
class DisplayAccessible : public QAccessibleWidget {
 public:
  DisplayAccessible(QWidget* display, const MainWindow& shownBy)
      : QAccessibleWidget(display), window(shownBy) {}
  QString text(QAccessible::Text kind) const override {
    // Only the description is replaced; other kinds, such as the name set in ConnectGlance, come
    // from the base class.
    if (kind == QAccessible::Description) return window.DisplayDescription(widget());
    return QAccessibleWidget::text(kind);
  }

 private:
  const MainWindow& window;
};

QAccessibleInterface* DisplayAccessibleFactory(const QString&, QObject* object) {
  auto* display = qobject_cast<QWidget*>(object);
  if (display == nullptr) return nullptr;
  const auto* window = qobject_cast<const MainWindow*>(display->parentWidget());
  // Null leaves the object to Qt's other factories, so all other widgets keep their usual
  // interface. A display must be a direct child of the window to be found here.
  if (window == nullptr || !window->IsGlanceDisplay(display)) return nullptr;
  return new DisplayAccessible(display, *window);
}

platform::Rect ClientOf(const QWidget& display) {
  // Starts at the origin because event positions are relative to the display.
  return {0, 0, display.width(), display.height()};
}

QString Lines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << QString::fromStdString(line);
  return text.join('\n');
}

}  // namespace

void MainWindow::ConnectGlance() {
  // The factory is global to the program; the static initialiser installs it once, however many
  // windows are made.
  static const bool installed = [] {
    QAccessible::installFactory(DisplayAccessibleFactory);
    return true;
  }();
  (void)installed;
  form.statusStrip->setAccessibleName(QStringLiteral("TIO status"));
  form.valueGrid->setAccessibleName(QStringLiteral("Channel values"));
  form.statusStrip->installEventFilter(this);
  form.valueGrid->installEventFilter(this);
}

std::string MainWindow::SlotGlanceText(int slot) const {
  return mainwindow::SlotText(slot, bridge->Glance(slot));
}

std::string MainWindow::ChannelGlanceText(int n) const {
  // The order must follow ChannelGlance's fields: phantom and pad are both bool, so a swap would
  // compile and tell the wrong state.
  return mainwindow::ChannelText(
      n, {bridge->Gain(n), bridge->Phantom(n), bridge->Pad(n), bridge->ChannelAtUnitOf(n)});
}

bool MainWindow::IsGlanceDisplay(const QWidget* display) const {
  return display == form.statusStrip || display == form.valueGrid;
}

QString MainWindow::DisplayDescription(const QWidget* display) const {
  // The pointer is still null while the bridge is being constructed, when changes are already
  // announced, and null again once the destructor resets it.
  if (bridge == nullptr) return {};
  std::vector<std::string> lines;
  if (display == form.statusStrip) {
    for (int s = 0; s < controller::kSlotCount; ++s) lines.push_back(SlotGlanceText(s));
  } else if (display == form.valueGrid) {
    for (int n = 0; n < controller::kBankChannels; ++n) lines.push_back(ChannelGlanceText(n));
  } else {
    return {};
  }
  return Lines(lines);
}

void MainWindow::DescriptionChanged(QWidget* display) {
  // The event carries no text; it only prompts a reader to ask for the description again.
  QAccessibleEvent changed(display, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}

struct MainWindow::DisplayTip {
  std::string text;  // empty between the boxes or cells
  platform::Rect area;
};

MainWindow::DisplayTip MainWindow::TipAt(const QWidget* display, QPoint at) const {
  // The hit test and the returned area use the same client, so the area contains the point.
  const platform::Rect client = ClientOf(*display);
  if (display == form.statusStrip) {
    const int slot = mainwindow::StatusBoxAt(client, at.x(), at.y());
    if (slot < 0) return {};
    return {SlotGlanceText(slot), mainwindow::StatusBoxRects(client)[slot]};
  }
  // Whatever is not the strip is taken as the grid.
  const int n = mainwindow::GridChannelAt(client, at.x(), at.y());
  if (n < 0) return {};
  return {ChannelGlanceText(n), mainwindow::GridCellRect(client, n / mainwindow::kGridColumns,
                                                         n % mainwindow::kGridColumns)};
}

// Only the two displays are watched.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // False lets the display handle the event as usual.
  if (event->type() != QEvent::ToolTip || bridge == nullptr) return false;
  // The cast holds because the filter is installed on widgets only.
  auto* display = static_cast<QWidget*>(watched);
  const auto* help = static_cast<QHelpEvent*>(event);
  const DisplayTip tip = TipAt(display, help->pos());
  if (tip.text.empty()) {
    // A tip from a neighbouring box or cell may still be showing.
    QToolTip::hideText();
  } else {
    // The tip goes once the pointer leaves its box or cell.
    const platform::Rect& area = tip.area;
    QToolTip::showText(help->globalPos(), QString::fromStdString(tip.text), display,
                       QRect(area.left, area.top, area.Width(), area.Height()));
  }
  // Consumes the event even without a tip, so that the display's own tool tip handling does not
  // run.
  return true;
}
