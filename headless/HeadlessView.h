#pragma once

#include "controller/BridgeView.h"

// The bridge without a window: its log is standard error, which the bridge writes itself, and
// there is nothing else to show.
class HeadlessView : public BridgeView {
 public:
  void AppendLog(const std::string&) override {}
  void ClearLog() override {}
  void ShowSlotStatus() override {}
  void ShowValues() override {}
  void FillAddressBox(const platform::AddressList&, int) override {}
  void SelectAddress(int) override {}
  void ShowAddressBox(bool) override {}
  void EnableAddressBox(bool) override {}
  void SetCaption(const std::string&) override {}
};
