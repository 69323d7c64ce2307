#pragma once

#include <atomic>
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
  // Stops the reader, then disconnects.
  void EndInterface();
  // Writes one command line; false when nothing could be written. A unit found gone is reported
  // once per connection with YI_DEVICE_PROBLEM.
  bool SendCommand(const std::string& commandString);
  TYI_SETTINGS GetSettings(int id);
  void TioProblem();

 private:
  void CConnected();
  void StopResponseThread();
  bool ConnectIfNeeded(const std::string& deviceIp);
  bool WriteStartupCommands();

  // Set on the window thread, read by any thread that writes a command.
  std::atomic<platform::HWND> meHaIntern{0};
  std::atomic<int> yId{-1};
  std::string myIp;
  std::unique_ptr<platform::TcpClient> hIp;
  // Replaced on the window thread; hasReader lets writers on other threads test for it.
  std::unique_ptr<TioResponse> responseThread;
  std::atomic<bool> hasReader{false};
};
