#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "controller/BridgeView.h"
#include "controller/TNetworkGainManager.h"
#include "platform/widgets/QtDialogs.h"

class QAction;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
namespace platform {
class TPaintBox32;
}

// The main window: one view of the bridge, which it creates (start-up) and destroys (shutdown).
class TMainWindow : public QWidget, private TBridgeView {
  Q_OBJECT
 public:
  explicit TMainWindow(TEnvironment environment = {}, QWidget* parent = nullptr);
  ~TMainWindow() override;

  TNetworkGainManager& Bridge() const { return *bridge; }
  QStringList LogLines() const;

  // The user's commands that only the window has.
  void mbShowValuesClick();
  void pmMainPopup();
  QMenu* PopupMenu() const { return pmMain; }

 private:
  friend struct ControllerTestAccess;

  void BuildForm();
  void ConnectDisplays();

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

  void pbTioStatePaintBuffer();
  void pDataPaintBuffer();

  platform::QtDialogs qtDialogs{this};

  // Form.
  QStatusBar* StatusBar1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;
  QComboBox* cbPort = nullptr;
  platform::TPaintBox32* pbTioState = nullptr;
  platform::TPaintBox32* pData = nullptr;
  QMenu* pmMain = nullptr;
  QAction* mbShowValues = nullptr;
  std::array<QAction*, 4> SetTioIp{};
  QAction* RescanTio1 = nullptr;
  QAction* StartTIO1 = nullptr;
  QAction* mbSaveStart = nullptr;

  std::unique_ptr<TNetworkGainManager> bridge;
};
