#include "stagebox/uTioHandler.h"

#include "stagebox/uTioResponse.h"

TYamahaInterface::TYamahaInterface(const std::string&) {}
TYamahaInterface::~TYamahaInterface() = default;
bool TYamahaInterface::StartInterface(platform::HWND mh, const std::string&, int myId) {
  meHaIntern = mh;
  yId = myId;
  TioProblem();
  return false;
}
void TYamahaInterface::EndInterface() {}
bool TYamahaInterface::SendCommand(const std::string&) {
  return false;
}
TYI_SETTINGS TYamahaInterface::GetSettings(int) {
  TYI_SETTINGS settings;
  settings.inputs = -1;
  settings.outputs = -1;
  return settings;
}
void TYamahaInterface::TioProblem() {
  platform::PostMessageW(meHaIntern, WM_YI_MESSAGE, YI_DEVICE_PROBLEM, yId);
}
void TYamahaInterface::CConnected() {}
void TYamahaInterface::StopResponseThread() {}
