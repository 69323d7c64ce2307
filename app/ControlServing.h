#pragma once

#include <QString>
#include <functional>

#include "controller/RemoteControl.h"
#include "platform/ControlSocket.h"

class Bridge;

// The run's control socket, for as long as its bridge runs; it must go before the bridge. A socket
// that cannot be served costs the run nothing but the commands, and says so on standard error.
class ControlServing {
 public:
  // showWindow: see RemoteControl.
  ControlServing(Bridge& bridge, std::function<bool()> showWindow, const QString& settingsFile);

 private:
  RemoteControl remote;
  platform::ControlServer server;
};
