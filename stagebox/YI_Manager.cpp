/*
 * Keeps the table of units and the link that an entry may own, and turns calls for a unit id into
 * commands on its link. An id is an index into aMD, so it holds until a scan empties the table.
 * StartYI finds or adds an entry and StartById gives it a link; the link's news comes back through
 * YI_Message, which copies settings, asks for parameters or closes the link. tableLock is held
 * while a link is called and while its thread is joined, so link code must never take it.
 */
#include "stagebox/YI_Manager.h"

#include "stagebox/uTioHandler.h"

TYI_Manager::TYI_Manager(platform::HWND meHa, platform::DiscoverySocketFactory factory)
    : scannerFactory(std::move(factory)), meHandle(meHa) {
  CreateScanner("");
}

TYI_Manager::~TYI_Manager() {
  // The scanner stops first, because its callback enters units in the table that StopAll goes
  // through.
  StopScanListening();
  FreeScanner();
  StopAll();
}

std::string UnitInfoString(const TYI_Device_Data& found, const TYI_SETTINGS& settings,
                           const std::string& sepStr) {
  return found.ip + sepStr + settings.typeInfo + sepStr + found.name + sepStr + settings.devName +
         sepStr + settings.id + sepStr + "Inputs: " + std::to_string(settings.inputs) + sepStr +
         "Outputs: " + std::to_string(settings.outputs);
}

bool TYI_Manager::IsValidId(int id) const {
  return id >= 0 && id < static_cast<int>(aMD.size());
}

int TYI_Manager::IdByIpLocked(const std::string& ip) const {
  // Searches from the end, so of several entries with one address the last wins, the same one that
  // EnterFoundUnitLocked reports.
  for (int i = static_cast<int>(aMD.size()) - 1; i >= 0; --i) {
    if (EqualsIgnoringAsciiCase(aMD[i].DeviceParam.ip, ip)) return i;
  }
  return -1;
}

int TYI_Manager::StartYI(const std::string& IP, int tioId, const std::string& boundIp) {
  int id;
  {
    std::lock_guard guard(tableLock);
    id = IdByIpLocked(IP);
    if (id < 0) {
      aMD.emplace_back();
      aMD.back().DeviceParam.ip = IP;
      id = static_cast<int>(aMD.size()) - 1;
    }
    aMD[id].tioDevice = tioId;
  }
  // StartById takes tableLock itself, so the block above has to release it first.
  StartById(id, boundIp);
  return id;
}

bool TYI_Manager::StartById(int Id, const std::string& bindIp) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(Id)) return false;
  TYI_Managed_Device& entry = aMD[Id];
  // The bound address, the retry setting and the timing are handed over when the link is made; a
  // link that is already there keeps its own and is just started again.
  if (entry.managerHandle == nullptr) {
    entry.managerHandle = new TYamahaInterface(bindIp, autoReconnect, linkTiming);
  }
  // Only hands the start to the link's thread, so the lock is never held across a connect.
  entry.managerHandle->StartInterface(meHandle, entry.DeviceParam.ip, Id);
  return true;
}

void TYI_Manager::SetAutoReconnect(bool on) {
  std::lock_guard guard(tableLock);
  autoReconnect = on;
}

void TYI_Manager::SetLinkTiming(LinkTiming timing) {
  std::lock_guard guard(tableLock);
  linkTiming = timing;
}

void TYI_Manager::CloseEntryLocked(TYI_Managed_Device& entry) {
  if (entry.managerHandle == nullptr) return;
  // EndInterface joins the link's thread before the object goes. The null pointer then marks an
  // entry without a link, which keeps its place in the table so that other ids stay right.
  entry.managerHandle->EndInterface();
  delete entry.managerHandle;
  entry.managerHandle = nullptr;
}

bool TYI_Manager::CloseYI(int ID) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(ID) || aMD[ID].managerHandle == nullptr) return false;
  CloseEntryLocked(aMD[ID]);
  return true;
}

void TYI_Manager::StopTio(int Id) {
  CloseYI(Id);
}

int TYI_Manager::StopAll() {
  // Stopped before tableLock is taken, because IdentityAnswered needs that lock.
  identityQueries.Stop();
  std::lock_guard guard(tableLock);
  int closed = 0;
  for (TYI_Managed_Device& entry : aMD) {
    if (entry.managerHandle == nullptr) continue;
    CloseEntryLocked(entry);
    ++closed;
  }
  return closed;
}

bool TYI_Manager::SendCommandLocked(int id, const std::string& command) {
  if (!IsValidId(id) || aMD[id].managerHandle == nullptr) return false;
  aMD[id].managerHandle->SendCommand(command);
  return true;
}

bool TYI_Manager::SendCommand(int Id, const std::string& command) {
  std::lock_guard guard(tableLock);
  return SendCommandLocked(Id, command);
}

int TYI_Manager::GetIdByIp(const std::string& Ip) const {
  std::lock_guard guard(tableLock);
  return IdByIpLocked(Ip);
}

int TYI_Manager::GetTioId(int yiId) const {
  std::lock_guard guard(tableLock);
  return IsValidId(yiId) ? aMD[yiId].tioDevice : -1;
}

bool TYI_Manager::UpdateInfo(int id) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || aMD[id].managerHandle == nullptr) return false;
  // The table holds a copy, so the settings remain readable after the link is closed.
  aMD[id].DeviceSettings = aMD[id].managerHandle->GetSettings(id);
  return true;
}

TYI_Managed_Device TYI_Manager::GetDeviceParmeter(int id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return TYI_Managed_Device{};
  // The copy's managerHandle still belongs to the table and must not be deleted by the caller.
  return aMD[id];
}

bool TYI_Manager::LinkTriesToConnect(int id) const {
  std::lock_guard guard(tableLock);
  return IsValidId(id) && aMD[id].managerHandle != nullptr &&
         aMD[id].managerHandle->TriesToConnect();
}

std::string TYI_Manager::ProblemReason(int id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || aMD[id].managerHandle == nullptr) return {};
  return aMD[id].managerHandle->ProblemReason();
}

int TYI_Manager::NumDevAvailable() const {
  std::lock_guard guard(tableLock);
  return static_cast<int>(aMD.size());
}

bool TYI_Manager::DeviceAvailable() const {
  return NumDevAvailable() > 0;
}

std::string TYI_Manager::GetInfoString(int id, const std::string& sepStr) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return "Invalid ID: " + std::to_string(id);
  return UnitInfoString(aMD[id].DeviceParam, aMD[id].DeviceSettings, sepStr);
}

std::string TYI_Manager::GetDeviceInfo(int Id) const {
  std::lock_guard guard(tableLock);
  if (!IsValidId(Id)) return "Invalid Device ListId: " + std::to_string(Id);
  const TYI_Device_Data& param = aMD[Id].DeviceParam;
  std::string info = param.ip + ": ";
  if (!param.Manu.empty()) info += param.Manu + ": ";
  if (!param.name.empty()) info += param.name;
  return info;
}

// The caller must have checked the id and must hold tableLock, as SetChannel does.
tio::ChannelAddress TYI_Manager::ChannelToXY(int id, int channel) const {
  return tio::ChannelToXY(aMD[id].DeviceSettings.xMaxGain, channel);
}

bool TYI_Manager::SetChannel(int id, int channel, tio::TioParameter parameter, int value) {
  std::lock_guard guard(tableLock);
  if (!IsValidId(id)) return false;
  // With 16 inputs, channels 0 to 15 pass. A found unit whose settings are not yet read has -1
  // inputs, so the bound is -2 and every channel is refused.
  if (channel < 0 || channel > aMD[id].DeviceSettings.inputs - 1) return false;
  if (aMD[id].managerHandle != nullptr) {
    aMD[id].managerHandle->SendSet(parameter, channel, ChannelToXY(id, channel), value);
  }
  return true;
}

bool TYI_Manager::SetGain(int id, int channel, int value) {
  return SetChannel(id, channel, tio::TioParameter::Gain, value);
}

bool TYI_Manager::SetHp(int Id, int channel, bool hpOn) {
  return SetChannel(Id, channel, tio::TioParameter::HighPass, hpOn ? 1 : 0);
}

bool TYI_Manager::SetP48(int Id, int channel, bool P48On) {
  return SetChannel(Id, channel, tio::TioParameter::Phantom, P48On ? 1 : 0);
}

void TYI_Manager::RequestParamInfo(platform::LPARAM lparam) {
  // Undoes PackParamCount: 0x00030005 is unit 3 with 5 parameters, which asks for indexes 0 to 4.
  // The unsigned type keeps the shift from copying a sign bit into the id.
  const auto packed = static_cast<std::uint32_t>(lparam);
  const int id = static_cast<int>(packed >> 16);
  const int count = static_cast<int>(packed & 0xFFFF);
  std::lock_guard guard(tableLock);
  if (!IsValidId(id) || aMD[id].managerHandle == nullptr) return;
  for (int i = 0; i < count; ++i) SendCommandLocked(id, tio::ParamInfoRequest(i));
}

void TYI_Manager::HandleProblem(int id) {
  bool retries;
  {
    std::lock_guard guard(tableLock);
    // Read in a block of its own, since StopTio reaches CloseYI, which locks again.
    retries = autoReconnect;
  }
  // A link that retries keeps its connection object; it is its own business now.
  if (!retries) StopTio(id);
}

void TYI_Manager::YI_Message(platform::LPARAM lparam, platform::WPARAM wParam) {
  // The meaning of lparam depends on the code: a packed pair for YI_PARAM_COUNT, a plain id for
  // the other two handled here.
  switch (wParam) {
    case YI_PARAMS_COMPLETE:
      UpdateInfo(static_cast<int>(lparam));
      break;
    case YI_PARAM_COUNT:
      RequestParamInfo(lparam);
      break;
    case YI_DEVICE_PROBLEM:
      HandleProblem(static_cast<int>(lparam));
      break;
    default:
      break;
  }
}
