#include "controller/Bridge.h"

#include <chrono>
#include <thread>

#include "console/ThreadedConsoleServer.h"
#include "controller/SlotStatus.h"
#include "platform/EnableTimer.h"
#include "platform/SocketError.h"
#include "stagebox/TioCommands.h"
#include "stagebox/UnitTable.h"

namespace {

// "1.2.3.4": anything shorter names no unit. Length is the only test on purpose: a longer text is
// tried as typed, and one that names no unit shows as that slot's connection problem in the log.
constexpr std::size_t kShortestUnitAddress = 7;

}  // namespace

Bridge::Bridge(BridgeEnvironment env, BridgeView& view) : environment(std::move(env)), view(view) {
  if (!environment.hostAddresses) environment.hostAddresses = platform::HostIPv4Addresses;
  messageWindow = std::make_unique<platform::MessageWindow>(
      [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        Guarded([&] { WindowMessage(msg, w, l); });
      });
  slotStartTimer = new platform::EnableTimer(
      environment.slotStartDelayMs, [this] { Guarded([this] { SlotStartDue(); }); }, this);
  scanEndTimer = new platform::EnableTimer(
      environment.scanListenMs, [this] { Guarded([this] { EndScanWindow(); }); }, this);
  logFoldTimer = new QTimer(this);
  logFoldTimer->setSingleShot(true);
  connect(logFoldTimer, &QTimer::timeout, this, [this] { Guarded([this] { EndLogFolds(); }); });
  consoleServer = std::make_unique<ThreadedConsoleServer>(static_cast<ConsoleHost&>(*this));
  StartUp();
}

Bridge::~Bridge() {
  ShutDown();
}

platform::HWND Bridge::Handle() const {
  return messageWindow->Handle();
}

void Bridge::StartUp() {
  consoleServer->ResetStream();
  port = -1;
  unitTable = std::make_unique<UnitTable>(Handle(), environment.scanner);
  const int loadedPort = LoadSettings();
  unitTable->SetAutoReconnect(autoReconnect != 0);
  consoleServer->SetConsoleAllow(consoleAllow);
  LogConsoleReach();
  try {
    SetServerPort(loadedPort);
  } catch (const platform::SocketError& error) {
    // Start-up goes on, so that the slots still start and "SET PORT" can mend the port.
    Log("Console port " + std::to_string(loadedPort) + " could not be opened: " + error.what());
  }
  addressList = LocalAddresses();
  if (addressList.empty()) {
    view.ShowAddressBox(false);
    Log("No valid IP address found. Please check your network settings.");
    return;
  }
  FillAddressBox();
  view.SetCaption("TIO - Remote Gain: " + localAddress);
  view.ShowValues();
  if (consoleListening) Log("Server start: " + localAddress + ":" + std::to_string(port));
  view.ShowAddressBox(true);
  view.EnableAddressBox(addressList.size() > 1);
  slotStartTimer->SetEnabled(true);
}

void Bridge::ShutDown() {
  slotStartTimer->SetEnabled(false);
  scanEndTimer->SetEnabled(false);
  if (!SaveSettings() && environment.exitSaveFailed) environment.exitSaveFailed();
  // The console and the units stay connected for 100 ms after the save, so that what the console
  // sent as the user quit still reaches its unit before the links close
  // (tests/program/ShutdownOrderTest holds this order and pause).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ShutdownConnections();
  unitTable.reset();
  platform::ProcessPendingMessages();
  FlushLogFolds();
  // 100 ms before the console server and its lock go, for a thread still on its way out of them.
  // Ours are all joined by now; the pause stays as part of the exit's fixed order and length.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  consoleServer.reset();
  addressList.clear();
}

int Bridge::ShutdownConnections() {
  consoleServer->DropConsole();
  consoleServer->StopListening();
  consoleListening = false;
  return unitTable ? unitTable->StopAll() : 0;
}

void Bridge::WindowMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
  switch (msg) {
    case kUnitMessage:
      HandleUnitMessage(w, l);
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

void Bridge::HandleUnitMessage(platform::WPARAM code, platform::LPARAM lParam) {
  if (!unitTable) return;
  const int id = static_cast<int>(lParam);
  switch (code) {
    case kParamsComplete:
      UnitReady(id);
      break;
    case kMasterPhantomNotified: {
      const UnpackedNotify notify = UnpackNotify(static_cast<std::uint32_t>(lParam));
      const int s = SlotOfUnit(notify.device);
      if (!IsValidSlot(s)) break;
      slotTable[s].master48 = notify.value > 0;
      SetSlotStatus(s, controller::WithMasterPhantom(slotTable[s].status, notify.value > 0));
      break;
    }
    case kUnitFound:
      UnitFound(id);
      break;
    case kUnitProblem:
      UnitProblem(id);
      break;
    case kLinkConnected:
      SetStatusOfUnitsSlot(id, controller::kSlotStarted);
      break;
    case kLinkDown:
      if (!StopIfFormerUnit(id)) SetStatusOfUnitsSlot(id, controller::kSlotNotRunning);
      break;
    case kUnitNotReady:
      UnitNotReady(lParam);
      break;
    case kUnitIdentified:
      LogFoundUnits();
      break;
    case kReplyIgnored:
      LogIgnoredReplies();
      break;
    default:
      unitTable->HandleLinkMessage(lParam, code);
      break;
  }
}

int Bridge::SlotOfUnit(int id) const {
  const int s = unitTable->SlotOfEntry(id);
  if (!IsValidSlot(s)) return -1;
  const std::string unit = unitTable->Entry(id).identity.ip;
  return EqualsIgnoringAsciiCase(unit, slotTable[s].address) ? s : -1;
}

void Bridge::SetStatusOfUnitsSlot(int id, std::int32_t status) {
  const int s = SlotOfUnit(id);
  if (IsValidSlot(s)) SetSlotStatus(s, status);
}

int Bridge::SlotOfAddress(const std::string& address) const {
  if (address.empty()) return -1;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (EqualsIgnoringAsciiCase(address, slotTable[s].address)) return s;
  }
  return -1;
}

bool Bridge::HasUnitAddress(int slot) const {
  return slotTable[slot].address.size() >= kShortestUnitAddress;
}

bool Bridge::SlotRetrying(int slot) const {
  if (!IsValidSlot(slot) || !unitTable || !HasUnitAddress(slot)) return false;
  return unitTable->LinkTriesToConnect(unitTable->IdOfAddress(slotTable[slot].address));
}

std::string Bridge::UnitName(int id) const {
  // The slot's own spelling of the address, as "Starting TIO" logged it.
  const int s = SlotOfUnit(id);
  const std::string address =
      IsValidSlot(s) ? slotTable[s].address : unitTable->Entry(id).identity.ip;
  return "TIO " + std::to_string(unitTable->SlotOfEntry(id) + 1) + " " + address;
}

void Bridge::UnitReady(int id) {
  unitTable->HandleLinkMessage(id, kParamsComplete);
  const int s = SlotOfUnit(id);
  if (IsValidSlot(s) && slotTable[s].problemLogged) {
    slotTable[s].problemLogged = false;
    Log(UnitName(id) + " connected again");
  }
  Log("Tio-Id: " + std::to_string(unitTable->SlotOfEntry(id) + 1) + "  " +
      unitTable->InfoText(id, " - "));
  if (unitTable->Entry(id).settings.inputs <= 0) {
    // Every change for it is refused; say so once rather than refuse in silence.
    Log(UnitName(id) + " reports no inputs");
  }
  // Only a slot's own unit gets the slot's channels: another unit's +48V must stay as it is.
  if (IsValidSlot(s)) {
    SendSlotChannels(s);
    SetSlotStatus(s, controller::WithReady(slotTable[s].status));
  }
  MapSlotsToUnits();
}

void Bridge::UnitProblem(int id) {
  // Taken first: without reconnects the table releases the link, and its reason with it.
  const std::string reason = unitTable->ProblemReason(id);
  unitTable->HandleLinkMessage(id, kUnitProblem);
  if (!StopIfFormerUnit(id)) ReportSlotProblem(SlotOfUnit(id), reason);
}

// A slot's former unit (its address changed since) fails: no slot's box is its own, and nothing
// may keep trying it. Any failure counts, since it may have been lost before the change.
bool Bridge::StopIfFormerUnit(int id) {
  if (!IsValidSlot(unitTable->SlotOfEntry(id)) || IsValidSlot(SlotOfUnit(id))) return false;
  unitTable->StopUnit(id);
  return true;
}

void Bridge::UnitFound(int id) {
  const std::string address = unitTable->Entry(id).identity.ip;
  const int slot = SlotOfAddress(address);
  // A slot's unit found again is that slot's once more; any other belongs to no slot, and is only
  // asked who it is.
  if (IsValidSlot(slot)) {
    unitTable->StartUnit(address, slot, "");
  } else {
    unitTable->QueryIdentity(id);
  }
  MapSlotsToUnits();
}

void Bridge::UnitNotReady(platform::LPARAM lParam) {
  const NotReady notReady = UnpackNotReady(static_cast<std::uint32_t>(lParam));
  Log(UnitName(notReady.device) +
      " not ready within 5 s: " + tio::MissingRepliesText(notReady.missing));
}

void Bridge::SlotStartDue() {
  slotStartTimer->SetEnabled(false);
  StartAllSlots();
}

void Bridge::EndScanWindow() {
  scanEndTimer->SetEnabled(false);
  if (unitTable) unitTable->StopScanListening();
  LogRepliesBeyondLimit();
  LogMapping();
  ServeSlotsTheScanClosed();
}

// A slot's unit that the scan did not find is tried again at its address, quietly: its box
// shows red until the link connects.
void Bridge::ServeSlotsTheScanClosed() {
  if (!unitTable || autoReconnect == 0) return;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (!HasUnitAddress(s) || unitTable->IdOfAddress(slotTable[s].address) >= 0) continue;
    unitTable->StartUnit(slotTable[s].address, s, localAddress);
  }
  MapSlotsToUnits();
}

void Bridge::RestartSlots() {
  slotStartTimer->SetEnabled(true);
}

void Bridge::StartAllSlots() {
  for (int s = 0; s < controller::kSlotCount; ++s) StartSlot(s);
}

void Bridge::StartSlot(int slot) {
  if (!IsValidSlot(slot) || !unitTable) return;
  SlotEntry& tio = slotTable[slot];
  if (HasUnitAddress(slot)) {
    SetSlotStatus(slot, controller::kSlotStarted);
    Log("Starting TIO " + std::to_string(slot + 1) + " " + tio.address);
    tio.unitId = unitTable->StartUnit(tio.address, slot, localAddress);
  } else {
    SetSlotStatus(slot, controller::kSlotNotRunning);
    Log("Tio " + std::to_string(slot + 1) + " No valid Ip found");
    // A rejected slot names no unit, so that its console values reach none.
    tio.unitId = -1;
  }
}

void Bridge::MapSlotsToUnits() {
  if (!unitTable) return;
  for (SlotEntry& tio : slotTable) tio.unitId = unitTable->IdOfAddress(tio.address);
}

void Bridge::LogMapping() {
  if (!unitTable) return;
  Log("*** Current Mapping " + LongLocalTime() + " ***");
  for (int s = 0; s < controller::kSlotCount; ++s) {
    const int id = slotTable[s].unitId;
    const int first = controller::kChannelsPerSlot * s + 1;
    std::string line = std::to_string(s) + ": " + std::to_string(first) + " - " +
                       std::to_string(first + controller::kChannelsPerSlot - 1) + ": ";
    line += id >= 0 ? slotTable[s].address + " " + std::to_string(id) : "Not Mapped";
    Log(line);
  }
  Log("***");
}

void Bridge::ReportSlotProblem(int slot, const std::string& reason) {
  if (!IsValidSlot(slot)) {
    Log("Invalid Tio-ID: " + std::to_string(slot + 1));
    return;
  }
  std::string line = "!-- PROBLEM " + std::to_string(slot + 1) + " " + slotTable[slot].address;
  if (!reason.empty()) line += ": " + reason;
  Log(line);
  slotTable[slot].problemLogged = true;
  SetSlotStatus(slot, controller::kSlotNotRunning);
}

void Bridge::SetSlotStatus(int slot, std::int32_t status) {
  slotTable[slot].status = status;
  view.ShowSlotStatus();
}

void Bridge::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Log(std::string("Error: ") + error.what());
  } catch (...) {
    Log("Error: unknown failure");
  }
}
