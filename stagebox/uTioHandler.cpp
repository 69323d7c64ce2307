#include "stagebox/uTioHandler.h"

#include "platform/TcpClient.h"
#include "stagebox/uTioResponse.h"

namespace {

const char* const kStartupCommands[] = {"scpmode encoding utf8", "scpmode valuetype raw",
                                        "devinfo deviceid", "get IO:Current/Dev/48VMasterOn 0 0"};

}  // namespace

TYamahaInterface::TYamahaInterface(const std::string& myBoundIp)
    : hIp(std::make_unique<platform::TcpClient>()) {
  hIp->SetPort(platform::TcpClient::kDefaultPort);
  hIp->SetBoundIp(myBoundIp);
  hIp->SetConnectTimeout(platform::TcpClient::kDefaultConnectTimeoutMs);
  hIp->SetOnConnected([this] { CConnected(); });
}

TYamahaInterface::~TYamahaInterface() {
  EndInterface();
}

bool TYamahaInterface::StartInterface(platform::HWND mh, const std::string& deviceIp, int myId) {
  meHaIntern = mh;
  yId = myId;
  bool connected = false;
  try {
    connected = ConnectIfNeeded(deviceIp);
  } catch (...) {
    connected = false;
  }
  if (!connected) {
    TioProblem();
    return false;
  }
  myIp = deviceIp;
  // A start-up command that cannot be written has reported the unit already.
  return WriteStartupCommands();
}

bool TYamahaInterface::ConnectIfNeeded(const std::string& deviceIp) {
  if (hIp->Connected()) return true;
  // The reader of a lost link must be gone before its socket is replaced.
  StopResponseThread();
  hIp->SetHost(deviceIp);
  return hIp->Connect() && hIp->Connected();
}

bool TYamahaInterface::WriteStartupCommands() {
  for (const char* command : kStartupCommands) {
    if (!SendCommand(command)) return false;
  }
  return true;
}

void TYamahaInterface::EndInterface() {
  StopResponseThread();
  hIp->Disconnect();
}

bool TYamahaInterface::SendCommand(const std::string& commandString) {
  if (!hIp->Connected() || !hasReader) return false;
  if (hIp->WriteLine(ToWireAscii(commandString) + "\r\n")) return true;
  if (hIp->ClaimFailureReport()) TioProblem();
  return false;
}

TYI_SETTINGS TYamahaInterface::GetSettings(int) {
  if (responseThread) return responseThread->GetSettings();
  TYI_SETTINGS settings;
  settings.inputs = -1;
  settings.outputs = -1;
  return settings;
}

void TYamahaInterface::TioProblem() {
  platform::PostMessageW(meHaIntern, WM_YI_MESSAGE, YI_DEVICE_PROBLEM, yId);
}

void TYamahaInterface::CConnected() {
  StopResponseThread();
  auto reader = std::make_unique<TioResponse>();
  reader->Init(hIp.get(), meHaIntern, yId);
  reader->Start();
  responseThread = std::move(reader);
  hasReader = true;
}

void TYamahaInterface::StopResponseThread() {
  if (!responseThread) return;
  hasReader = false;
  responseThread->Terminate();
  responseThread->WaitFor();
  responseThread.reset();
}
