#pragma once

#include <string>

#include "platform/HostAddresses.h"

// What the bridge shows: the window is one view of it, the headless runner another. Called on the
// bridge's thread only.
class BridgeView {
 public:
  // One line of the log; the bridge has already written it to standard error.
  virtual void AppendLog(const std::string& line) = 0;
  virtual void ClearLog() = 0;
  // A slot's status changed: shown at once, so a failed unit never keeps its old colour.
  virtual void ShowSlotStatus() = 0;
  // The bank changed: the value grid shows it again.
  virtual void ShowValues() = 0;
  // The address box: its items, the selected one, whether it shows and takes a choice.
  virtual void FillAddressBox(const platform::AddressList& items, int selected) = 0;
  virtual void SelectAddress(int index) = 0;
  virtual void ShowAddressBox(bool shown) = 0;
  virtual void EnableAddressBox(bool enabled) = 0;
  virtual void SetCaption(const std::string& caption) = 0;

 protected:
  ~BridgeView() = default;
};
