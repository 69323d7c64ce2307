#pragma once

#include <memory>
#include <string>

#include "platform/WindowMessages.h"
#include "stagebox/tioGainCommon.h"

class TioResponse;  // uTioResponse.h
namespace platform {
class TcpClient;
}

// One control connection to a Tio unit (TCP port 49280) and its reader thread.
class TYamahaInterface {
 public:
  explicit TYamahaInterface(const std::string& myBoundIp);
  ~TYamahaInterface();
  TYamahaInterface(const TYamahaInterface&) = delete;
  TYamahaInterface& operator=(const TYamahaInterface&) = delete;

  // Connects when not connected yet (at most the connect time-out), then writes the start-up
  // commands. False, with YI_DEVICE_PROBLEM posted, when the unit is not reached.
  bool StartInterface(platform::HWND mh, const std::string& deviceIp, int myId);
  // Stops the reader, then disconnects; only when connected.
  void EndInterface();
  // Writes one command line; false when nothing could be written.
  bool SendCommand(const std::string& commandString);
  TYI_SETTINGS GetSettings(int id);
  void TioProblem();

 private:
  void CConnected();
  void CDisconnected() {}
  void StopResponseThread();

  platform::HWND meHaIntern = 0;
  int yId = -1;
  std::string myIp;
  std::unique_ptr<platform::TcpClient> hIp;
  std::unique_ptr<TioResponse> responseThread;
};
