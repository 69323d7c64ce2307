#include <chrono>
#include <thread>

#include "console/SACServer.h"
#include "controller/SlotStatus.h"
#include "controller/TNetworkGainManager.h"
#include "platform/EnableTimer.h"
#include "platform/SocketError.h"
#include "stagebox/TioCommands.h"
#include "stagebox/YI_Manager.h"

namespace {

// "1.2.3.4": anything shorter names no unit. Length is the only test on purpose: a longer text is
// tried as typed, and one that names no unit shows as that slot's connection problem in the log.
constexpr std::size_t kShortestUnitAddress = 7;

}  // namespace

TNetworkGainManager::TNetworkGainManager(TEnvironment env, TBridgeView& view)
    : environment(std::move(env)), view(view) {
  if (!environment.hostAddresses) environment.hostAddresses = platform::HostIPv4Addresses;
  messageWindow = std::make_unique<platform::MessageWindow>(
      [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        Guarded([&] { WindowMessage(msg, w, l); });
      });
  tStartTios = new platform::EnableTimer(
      environment.slotStartDelayMs, [this] { Guarded([this] { tStartTiosTimer(); }); }, this);
  tioScanEnd = new platform::EnableTimer(
      environment.scanListenMs, [this] { Guarded([this] { tioScanEndTimer(); }); }, this);
  logFoldEnd = new QTimer(this);
  logFoldEnd->setSingleShot(true);
  connect(logFoldEnd, &QTimer::timeout, this, [this] { Guarded([this] { EndLogFolds(); }); });
  SACConnection = std::make_unique<TSacServer>(static_cast<TConsoleHost&>(*this));
  FormCreate();
}

TNetworkGainManager::~TNetworkGainManager() {
  FormDestroy();
}

platform::HWND TNetworkGainManager::Handle() const {
  return messageWindow->Handle();
}

void TNetworkGainManager::FormCreate() {
  SACConnection->ResetStream();
  port = -1;
  hTioManager = std::make_unique<TYI_Manager>(Handle(), environment.scanner);
  const int loadedPort = LoadSettings();
  hTioManager->SetAutoReconnect(autoReconnect != 0);
  SACConnection->SetConsoleAllow(consoleAllow);
  LogConsoleReach();
  try {
    SetServerPort(loadedPort);
  } catch (const platform::SocketError& error) {
    // Start-up goes on, so that the slots still start and "SET PORT" can mend the port.
    Log("Console port " + std::to_string(loadedPort) + " could not be opened: " + error.what());
  }
  ipList = GetLocalIpList();
  if (ipList.empty()) {
    view.ShowAddressBox(false);
    Log("No valid IP address found. Please check your network settings.");
    return;
  }
  FillAddressBox();
  view.SetCaption("TIO - Remote Gain: " + myIp);
  view.ShowValues();
  if (consoleListening) Log("Server start: " + myIp + ":" + std::to_string(port));
  view.ShowAddressBox(true);
  view.EnableAddressBox(ipList.size() > 1);
  tStartTios->SetEnabled(true);
}

void TNetworkGainManager::FormDestroy() {
  tStartTios->SetEnabled(false);
  tioScanEnd->SetEnabled(false);
  if (!SaveSettings() && environment.exitSaveFailed) environment.exitSaveFailed();
  // The console and the units stay connected for 100 ms after the save, so that what the console
  // sent as the user quit still reaches its unit before the links close
  // (tests/program/ShutdownOrderTest holds this order and pause).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ShutdownConnections();
  hTioManager.reset();
  platform::ProcessPendingMessages();
  FlushLogFolds();
  // 100 ms before the console server and its lock go, for a thread still on its way out of them.
  // Ours are all joined by now; the pause stays as part of the exit's fixed order and length.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SACConnection.reset();
  ipList.clear();
}

int TNetworkGainManager::ShutdownConnections() {
  SACConnection->DropClient();
  SACConnection->StopListening();
  consoleListening = false;
  return hTioManager ? hTioManager->StopAll() : 0;
}

void TNetworkGainManager::WindowMessage(platform::UINT msg, platform::WPARAM w,
                                        platform::LPARAM l) {
  switch (msg) {
    case WM_YI_MESSAGE:
      YIMessage(w, l);
      break;
    case kConsoleLogMessage:
      WriteConsoleLog();
      break;
    case kRepaintValuesMessage:
      repaintPending = false;
      view.ShowValues();
      break;
    default:
      break;
  }
}

void TNetworkGainManager::YIMessage(platform::WPARAM code, platform::LPARAM lParam) {
  if (!hTioManager) return;
  const int id = static_cast<int>(lParam);
  switch (code) {
    case YI_PARAMS_COMPLETE:
      UnitReady(id);
      break;
    case YI_NOTIFY_P48_MASTER: {
      const TUnpackedNotify notify = UnpackNotify(static_cast<std::uint32_t>(lParam));
      const int s = SlotOfUnit(notify.device);
      if (!IsValidTio(s)) break;
      aTio[s].master48 = notify.value > 0;
      SetSlotStatus(s, controller::WithMasterPhantom(aTio[s].status, notify.value > 0));
      break;
    }
    case YI_DEVICE_FOUND:
      UnitFound(id);
      break;
    case YI_DEVICE_PROBLEM:
      UnitProblem(id);
      break;
    case YI_LINK_CONNECTED:
      SetStatusOfUnitsSlot(id, controller::kSlotStarted);
      break;
    case YI_LINK_DOWN:
      if (!StopIfFormerUnit(id)) SetStatusOfUnitsSlot(id, controller::kSlotNotRunning);
      break;
    case YI_NOT_READY:
      UnitNotReady(lParam);
      break;
    case YI_UNIT_IDENTIFIED:
      LogFoundUnits();
      break;
    case YI_REPLY_IGNORED:
      LogIgnoredReplies();
      break;
    default:
      hTioManager->YI_Message(lParam, code);
      break;
  }
}

int TNetworkGainManager::SlotOfUnit(int id) const {
  const int s = hTioManager->GetTioId(id);
  if (!IsValidTio(s)) return -1;
  const std::string unit = hTioManager->GetDeviceParmeter(id).DeviceParam.ip;
  return EqualsIgnoringAsciiCase(unit, aTio[s].ipAddress) ? s : -1;
}

void TNetworkGainManager::SetStatusOfUnitsSlot(int id, std::int32_t status) {
  const int s = SlotOfUnit(id);
  if (IsValidTio(s)) SetSlotStatus(s, status);
}

int TNetworkGainManager::SlotOfAddress(const std::string& address) const {
  if (address.empty()) return -1;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (EqualsIgnoringAsciiCase(address, aTio[s].ipAddress)) return s;
  }
  return -1;
}

bool TNetworkGainManager::HasUnitAddress(int slot) const {
  return aTio[slot].ipAddress.size() >= kShortestUnitAddress;
}

bool TNetworkGainManager::SlotRetrying(int slot) const {
  if (!IsValidTio(slot) || !hTioManager || !HasUnitAddress(slot)) return false;
  return hTioManager->LinkTriesToConnect(hTioManager->GetIdByIp(aTio[slot].ipAddress));
}

std::string TNetworkGainManager::UnitName(int id) const {
  // The slot's own spelling of the address, as "Starting TIO" logged it.
  const int s = SlotOfUnit(id);
  const std::string address =
      IsValidTio(s) ? aTio[s].ipAddress : hTioManager->GetDeviceParmeter(id).DeviceParam.ip;
  return "TIO " + std::to_string(hTioManager->GetTioId(id) + 1) + " " + address;
}

void TNetworkGainManager::UnitReady(int id) {
  hTioManager->YI_Message(id, YI_PARAMS_COMPLETE);
  const int s = SlotOfUnit(id);
  if (IsValidTio(s) && aTio[s].problemLogged) {
    aTio[s].problemLogged = false;
    Log(UnitName(id) + " connected again");
  }
  Log("Tio-Id: " + std::to_string(hTioManager->GetTioId(id) + 1) + "  " +
      hTioManager->GetInfoString(id, " - "));
  if (hTioManager->GetDeviceParmeter(id).DeviceSettings.inputs <= 0) {
    // Every change for it is refused; say so once rather than refuse in silence.
    Log(UnitName(id) + " reports no inputs");
  }
  // Only a slot's own unit gets the slot's channels: another unit's +48V must stay as it is.
  if (IsValidTio(s)) {
    SendTioChannels(s);
    SetSlotStatus(s, controller::WithReady(aTio[s].status));
  }
  UpdateMapping();
}

void TNetworkGainManager::UnitProblem(int id) {
  // Taken first: without reconnects the table releases the link, and its reason with it.
  const std::string reason = hTioManager->ProblemReason(id);
  hTioManager->YI_Message(id, YI_DEVICE_PROBLEM);
  if (!StopIfFormerUnit(id)) ReportTioProblem(SlotOfUnit(id), reason);
}

// A slot's former unit (its address changed since) fails: no slot's box is its own, and nothing
// may keep trying it. Any failure counts, since it may have been lost before the change.
bool TNetworkGainManager::StopIfFormerUnit(int id) {
  if (!IsValidTio(hTioManager->GetTioId(id)) || IsValidTio(SlotOfUnit(id))) return false;
  hTioManager->StopTio(id);
  return true;
}

void TNetworkGainManager::UnitFound(int id) {
  const std::string address = hTioManager->GetDeviceParmeter(id).DeviceParam.ip;
  const int slot = SlotOfAddress(address);
  // A slot's unit found again is that slot's once more; any other belongs to no slot, and is only
  // asked who it is.
  if (IsValidTio(slot)) {
    hTioManager->StartYI(address, slot, "");
  } else {
    hTioManager->QueryIdentity(id);
  }
  UpdateMapping();
}

void TNetworkGainManager::UnitNotReady(platform::LPARAM lParam) {
  const TNotReady notReady = UnpackNotReady(static_cast<std::uint32_t>(lParam));
  Log(UnitName(notReady.device) +
      " not ready within 5 s: " + tio::MissingRepliesText(notReady.missing));
}

void TNetworkGainManager::tStartTiosTimer() {
  tStartTios->SetEnabled(false);
  StartAllTios();
}

void TNetworkGainManager::tioScanEndTimer() {
  tioScanEnd->SetEnabled(false);
  if (hTioManager) hTioManager->StopScanListening();
  LogRepliesBeyondLimit();
  ShowMapping();
  ServeSlotsTheScanClosed();
}

// A slot's unit that the scan did not find is tried again at its address, quietly: its box
// shows red until the link connects.
void TNetworkGainManager::ServeSlotsTheScanClosed() {
  if (!hTioManager || autoReconnect == 0) return;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (!HasUnitAddress(s) || hTioManager->GetIdByIp(aTio[s].ipAddress) >= 0) continue;
    hTioManager->StartYI(aTio[s].ipAddress, s, myIp);
  }
  UpdateMapping();
}

void TNetworkGainManager::StartTIO1Click() {
  tStartTios->SetEnabled(true);
}

void TNetworkGainManager::StartAllTios() {
  for (int s = 0; s < controller::kSlotCount; ++s) StartTio(s);
}

void TNetworkGainManager::StartTio(int slot) {
  if (!IsValidTio(slot) || !hTioManager) return;
  TTioDaten& tio = aTio[slot];
  if (HasUnitAddress(slot)) {
    SetSlotStatus(slot, controller::kSlotStarted);
    Log("Starting TIO " + std::to_string(slot + 1) + " " + tio.ipAddress);
    tio.managerId = hTioManager->StartYI(tio.ipAddress, slot, myIp);
  } else {
    SetSlotStatus(slot, controller::kSlotNotRunning);
    Log("Tio " + std::to_string(slot + 1) + " No valid Ip found");
    // A rejected slot names no unit, so that its console values reach none.
    tio.managerId = -1;
  }
}

void TNetworkGainManager::UpdateMapping() {
  if (!hTioManager) return;
  for (TTioDaten& tio : aTio) tio.managerId = hTioManager->GetIdByIp(tio.ipAddress);
}

void TNetworkGainManager::ShowMapping() {
  if (!hTioManager) return;
  Log("*** Current Mapping " + LongLocalTime() + " ***");
  for (int s = 0; s < controller::kSlotCount; ++s) {
    const int id = aTio[s].managerId;
    const int first = controller::kChannelsPerSlot * s + 1;
    std::string line = std::to_string(s) + ": " + std::to_string(first) + " - " +
                       std::to_string(first + controller::kChannelsPerSlot - 1) + ": ";
    line += id >= 0 ? aTio[s].ipAddress + " " + std::to_string(id) : "Not Mapped";
    Log(line);
  }
  Log("***");
}

void TNetworkGainManager::ReportTioProblem(int slot, const std::string& reason) {
  if (!IsValidTio(slot)) {
    Log("Invalid Tio-ID: " + std::to_string(slot + 1));
    return;
  }
  std::string line = "!-- PROBLEM " + std::to_string(slot + 1) + " " + aTio[slot].ipAddress;
  if (!reason.empty()) line += ": " + reason;
  Log(line);
  aTio[slot].problemLogged = true;
  SetSlotStatus(slot, controller::kSlotNotRunning);
}

void TNetworkGainManager::SetSlotStatus(int slot, std::int32_t status) {
  aTio[slot].status = status;
  view.ShowSlotStatus();
}

void TNetworkGainManager::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Log(std::string("Error: ") + error.what());
  } catch (...) {
    Log("Error: unknown failure");
  }
}
