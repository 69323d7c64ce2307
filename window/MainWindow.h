#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <type_traits>

#include "controller/Bridge.h"
#include "controller/BridgeView.h"
#include "platform/widgets/QtDialogs.h"
#include "window/MainWindowLayout.h"
#include "window/PopupMenu.h"

// The main window: one view of the bridge, which it creates (start-up) and destroys (shutdown).
class MainWindow : public QWidget, private BridgeView {
  Q_OBJECT
 public:
  explicit MainWindow(BridgeEnvironment environment = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  Bridge& Core() const { return *bridge; }
  QStringList LogLines() const;

  // The user's commands that only the window has.
  void ToggleValueDisplay();
  // A second start asked for the window: shown, in front; whether it shows now.
  bool BringToFront();
  void UpdateMenu();
  QMenu* PopupMenu() const { return popupMenu.menu; }

  // What a screen reader reads of the status strip or the value grid: the words of their tool
  // tips, one line per box or cell. Null for any other widget.
  QString DisplayDescription(const QWidget* display) const;
  bool IsGlanceDisplay(const QWidget* display) const;

 protected:
  // The displays' tool tips: the box or cell under the pointer, in words.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildForm();
  // What the settings hold for the window: the display's check mark and the size.
  void ShowStoredChoices();
  void ConnectKeys();
  void ConnectDisplays();
  void ConnectGlance();
  std::string SlotGlanceText(int slot) const;
  std::string ChannelGlanceText(int n) const;
  // The words of the box or cell under a point of a display, and its area.
  struct DisplayTip;
  DisplayTip TipAt(const QWidget* display, QPoint at) const;
  // Tells a listening screen reader that what the display shows has changed.
  static void DescriptionChanged(QWidget* display);
  // Connects a signal of sender to handler, which runs guarded: an error it raises becomes a log
  // line. The handler takes the signal's arguments or none.
  template <typename Sender, typename Signal, typename Handler>
  void ConnectGuarded(Sender* sender, Signal signal, Handler handler);
  // The popup menu from the keyboard: at the focused control, else at the window's centre.
  void PopupAtFocus();

  // What the bridge shows.
  void AppendLog(const std::string& line) override;
  void ClearLog() override;
  void ShowSlotStatus() override;
  void ShowValues() override;
  void FillAddressBox(const platform::AddressList& items, int selected) override;
  void SelectAddress(int index) override;
  void ShowAddressBox(bool shown) override;
  void EnableAddressBox(bool enabled) override;
  void SetCaption(const std::string& caption) override;

  void PaintStatusStripBuffer();
  void PaintValueGridBuffer();

  platform::QtDialogs qtDialogs{this};

  // The controls and the popup menu, as the layout and the menu build them.
  mainwindow::MainWindowControls form;
  mainwindow::PopupMenuItems popupMenu;

  std::unique_ptr<Bridge> bridge;
};

namespace mainwindow {

// A handler may ignore its signal's arguments.
template <typename Handler, typename... Arguments>
void CallWithWhatItTakes(const Handler& handler, const Arguments&... arguments) {
  if constexpr (std::is_invocable_v<const Handler&, const Arguments&...>)
    handler(arguments...);
  else
    handler();
}

}  // namespace mainwindow

template <typename Sender, typename Signal, typename Handler>
void MainWindow::ConnectGuarded(Sender* sender, Signal signal, Handler handler) {
  connect(sender, signal, this, [this, handler](const auto&... arguments) {
    bridge->Guarded([&] { mainwindow::CallWithWhatItTakes(handler, arguments...); });
  });
}
