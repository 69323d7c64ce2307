#pragma once

#include <QString>
#include <QStringList>

#include "controller/BridgeView.h"

namespace testsupport {

// A view of the bridge that keeps what it was last told to show, as a test reads it back.
class RecordingView : public BridgeView {
 public:
  void AppendLog(const std::string& line) override;
  void ClearLog() override { log.clear(); }
  void ShowSlotStatus() override { ++statusRepaints; }
  void ShowValues() override { ++valueRepaints; }
  void FillAddressBox(const platform::AddressList& items, int selected) override;
  void SelectAddress(int index) override { selectedAddress = index; }
  void ShowAddressBox(bool shown) override { addressBoxShown = shown; }
  void EnableAddressBox(bool enabled) override { addressBoxEnabled = enabled; }
  void SetCaption(const std::string& text) override { caption = QString::fromStdString(text); }

  // One entry per line, as the window's log shows a line that holds a line break.
  QStringList log;
  QString caption;
  QStringList addressItems;
  int selectedAddress = -1;
  // A new window's address box shows and takes a choice until the bridge says otherwise.
  bool addressBoxShown = true;
  bool addressBoxEnabled = true;
  int statusRepaints = 0;
  int valueRepaints = 0;
};

}  // namespace testsupport
