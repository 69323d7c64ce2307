#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "controller/ControlProtocol.h"

class Bridge;

// Answers the control socket's requests with the bridge's commands, on the bridge's thread.
class RemoteControl {
 public:
  // showWindow brings the window to the front and tells whether it shows now; empty for a run
  // without a window.
  RemoteControl(Bridge& bridge, std::function<bool()> showWindow);

  // The reply to a request line without its "\n". Never throws.
  std::string Answer(std::string_view line);

 private:
  control::Reply Carry(const control::Request& request);

  Bridge& bridge;
  std::function<bool()> showWindow;
};
