#include "controller/Bridge.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <chrono>

#include "controller/NetworkSide.h"
#include "controller/SlotStatus.h"
#include "platform/SocketError.h"
#include "stagebox/TioCommands.h"
#include "stagebox/WireText.h"

namespace {

// How long the shutdown waits for the units to take what was sent to them last.
constexpr std::chrono::milliseconds kDrainDeadline{500};

void SingleShot(QTimer& timer, int intervalMs) {
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(intervalMs);
}

}  // namespace

Bridge::Bridge(BridgeEnvironment env, BridgeView& shownOn)
    : environment(std::move(env)),
      view(shownOn),
      log(shownOn),
      slotTable(shownOn, log),
      settings(log),
      units(static_cast<LinkCommands&>(*this)) {
  if (!environment.hostAddresses) environment.hostAddresses = platform::HostIPv4Addresses;
  // The units and the console are peers on the show network, never behind a proxy; asking the
  // system for one would also cost each connect a lookup and a thread.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  SingleShot(slotStartTimer, environment.slotStartDelayMs);
  SingleShot(scanEndTimer, environment.scanListenMs);
  connect(&slotStartTimer, &QTimer::timeout, this, [this] { Guarded([this] { SlotStartDue(); }); });
  connect(&scanEndTimer, &QTimer::timeout, this, [this] { Guarded([this] { EndScanWindow(); }); });
  StartUp();
}

Bridge::~Bridge() {
  ShutDown();
}

void Bridge::StartUp() {
  const int loadedPort = LoadSettings();
  units.SetAutoReconnect(autoReconnect != 0);
  side = network.Run([this] {
    return std::make_unique<NetworkSide>(
        bankWithoutSide, *this, static_cast<UnitEvents&>(*this), static_cast<ConsoleLog&>(*this),
        [this] { ValuesChanged(); }, environment.scanner);
  });
  OnNetworkSide([restore = RestoresUnitChanges()](NetworkSide& on) {
    on.Links().RestoreUnitChanges(restore);
  });
  const std::vector<std::string> ignored = network.Run(
      [on = side.get(), allow = consoleAllow] { return on->Console().SetConsoleAllow(allow); });
  // After the start-up's own lines, as a line of the console side.
  platform::PostTo(this, [this, ignored] {
    for (const std::string& entry : ignored) log.Line("ConsoleAllow entry ignored: " + entry);
  });
  LogConsoleReach();
  try {
    SetServerPort(loadedPort);
  } catch (const platform::SocketError& error) {
    // Start-up goes on, so that the slots still start and "SET PORT" can mend the port.
    log.Line("Console port " + std::to_string(loadedPort) +
             " could not be opened: " + error.what());
  }
  addressList = environment.hostAddresses();
  if (addressList.empty()) {
    view.ShowAddressBox(false);
    log.Line("No valid IP address found. Please check your network settings.");
    return;
  }
  FillAddressBox();
  view.SetCaption("TIO - Remote Gain: " + localAddress);
  view.ShowValues();
  if (consoleListening) log.Line("Server start: " + localAddress + ":" + std::to_string(port));
  view.ShowAddressBox(true);
  view.EnableAddressBox(addressList.size() > 1);
  slotStartTimer.start();
}

// Settings first, then the console, then the units: what the console sent as the user quit still
// reaches its unit before the links close (tests/program/ShutdownOrderTest holds this order).
void Bridge::ShutDown() {
  slotStartTimer.stop();
  scanEndTimer.stop();
  if (!SaveSettings() && environment.exitSaveFailed) environment.exitSaveFailed();
  network.Run([on = side.get()] { on->Drain(kDrainDeadline); });
  consoleListening = false;
  bankWithoutSide = side->Bank().Snapshot();
  network.Run([this] { side.reset(); });
  // The console's last lines and the units' last events, posted before the side went.
  QCoreApplication::sendPostedEvents(this);
  log.Flush();
  addressList.clear();
}

std::uint8_t Bridge::Gain(int n) const {
  return side ? side->Bank().Gain(n) : bankWithoutSide.gains[n];
}

bool Bridge::Phantom(int n) const {
  return side ? side->Bank().Phantom(n) : bankWithoutSide.phantom[n];
}

bool Bridge::Pad(int n) const {
  return side ? side->Bank().Pad(n) : bankWithoutSide.pad[n];
}

void Bridge::CopyBankTo(controller::BankSnapshot& copy) const {
  copy = side ? side->Bank().Snapshot() : bankWithoutSide;
}

ChannelBank& Bridge::Bank() {
  return side->Bank();
}

void Bridge::LogFromNetworkSide(const std::string& line) {
  platform::PostTo(this, [this, line] { log.Line(line); });
}

void Bridge::StartLink(const LinkStart& start) {
  OnNetworkSide([start](NetworkSide& on) { on.Links().Start(start); });
}

void Bridge::StopLink(LinkKey key) {
  OnNetworkSide([key](NetworkSide& on) { on.Links().Stop(key); });
}

void Bridge::AskIdentity(const IdentityRequest& request) {
  OnNetworkSide([request](NetworkSide& on) { on.Links().AskIdentity(request); });
}

void Bridge::CancelIdentities() {
  OnNetworkSide([](NetworkSide& on) { on.Links().CancelIdentities(); });
}

void Bridge::LinkUp(LinkKey link) {
  const int id = units.IdOfLink(link);
  if (id < 0) return;
  units.LinkUp(id);
  SetStatusOfUnitsSlot(id, controller::kSlotStarted);
}

void Bridge::UnitReady(LinkKey link, const UnitSettings& reported) {
  const int id = units.IdOfLink(link);
  if (id < 0) return;
  units.Ready(id, reported);
  const int s = SlotOfUnit(id);
  if (SlotTable::IsValid(s) && slotTable.TakeProblemLogged(s))
    log.Line(UnitName(id) + " connected again");
  log.Line("Tio-Id: " + std::to_string(units.SlotOfEntry(id) + 1) + "  " +
           units.InfoText(id, " - "));
  if (units.Entry(id)->settings.inputs <= 0) {
    // Every change for it is refused; say so once rather than refuse in silence.
    log.Line(UnitName(id) + " reports no inputs");
  }
  MapSlotsToUnits();
  // Only a slot's own unit gets the slot's channels: another unit's +48V must stay as it is.
  if (SlotTable::IsValid(s)) {
    OnNetworkSide([s](NetworkSide& on) { on.Bank().PushSlot(s); });
    slotTable.SetStatus(s, controller::WithReady(slotTable[s].status));
  }
}

void Bridge::UnitLost(LinkKey link, const LinkLoss& loss) {
  const int id = units.IdOfLink(link);
  if (id < 0) return;
  units.Lost(id, loss);
  const int s = SlotOfUnit(id);
  if (SlotTable::IsValid(s)) ForgetChannelsAtUnit(s);
  if (StopIfFormerUnit(id)) return;
  if (loss.firstInOutage)
    ReportSlotProblem(SlotOfUnit(id), loss.reason);
  else
    SetStatusOfUnitsSlot(id, controller::kSlotNotRunning);
}

void Bridge::UnitNotReady(LinkKey link, std::uint16_t missingReplies) {
  const int id = units.IdOfLink(link);
  if (id < 0) return;
  log.Line(UnitName(id) + " not ready within 5 s: " + tio::MissingRepliesText(missingReplies));
}

void Bridge::MasterPhantomChanged(LinkKey link, bool on) {
  const int s = SlotOfUnit(units.IdOfLink(link));
  if (SlotTable::IsValid(s))
    slotTable.SetStatus(s, controller::WithMasterPhantom(slotTable[s].status, on));
}

int Bridge::SlotOfUnit(int id) const {
  const UnitEntry* entry = units.Entry(id);
  if (entry == nullptr || !SlotTable::IsValid(entry->slot)) return -1;
  return EqualsIgnoringAsciiCase(entry->identity.ip, slotTable[entry->slot].address) ? entry->slot
                                                                                     : -1;
}

void Bridge::SetStatusOfUnitsSlot(int id, std::int32_t status) {
  const int s = SlotOfUnit(id);
  if (SlotTable::IsValid(s)) slotTable.SetStatus(s, status);
}

bool Bridge::SlotRetrying(int slot) const {
  if (!SlotTable::IsValid(slot) || !HasUnitAddress(slot)) return false;
  return units.LinkTriesToConnect(units.IdOfAddress(slotTable[slot].address));
}

std::string Bridge::UnitName(int id) const {
  // The slot's own spelling of the address, as "Starting TIO" logged it.
  const int s = SlotOfUnit(id);
  const UnitEntry* entry = units.Entry(id);
  const std::string address = SlotTable::IsValid(s) ? slotTable[s].address : entry->identity.ip;
  return "TIO " + std::to_string(entry->slot + 1) + " " + address;
}

// A slot's former unit (its address changed since) fails: no slot's box is its own, and nothing
// may keep trying it. Any failure counts, since it may have been lost before the change.
bool Bridge::StopIfFormerUnit(int id) {
  if (!SlotTable::IsValid(units.SlotOfEntry(id)) || SlotTable::IsValid(SlotOfUnit(id)))
    return false;
  units.StopUnit(id);
  return true;
}

void Bridge::ReportSlotProblem(int slot, const std::string& reason) {
  if (SlotTable::IsValid(slot)) slotTable.ReportProblem(slot, reason);
}

void Bridge::SlotStartDue() {
  StartAllSlots();
}

void Bridge::EndScanWindow() {
  scanEndTimer.stop();
  network.Run([on = side.get()] { on->StopScanListening(); });
  LogRepliesBeyondLimit();
  slotTable.LogMapping();
  ServeSlotsTheScanClosed();
}

// A slot's unit that the scan did not find is tried again at its address, quietly: its box
// shows red until the link connects.
void Bridge::ServeSlotsTheScanClosed() {
  if (autoReconnect == 0) return;
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (!HasUnitAddress(s) || units.IdOfAddress(slotTable[s].address) >= 0) continue;
    units.StartUnit(slotTable[s].address, s, localAddress);
  }
  MapSlotsToUnits();
}

void Bridge::RestartSlots() {
  if (!slotStartTimer.isActive()) slotStartTimer.start();
}

void Bridge::StartAllSlots() {
  for (int s = 0; s < controller::kSlotCount; ++s) StartSlot(s);
}

void Bridge::StartSlot(int slot) {
  if (!SlotTable::IsValid(slot)) return;
  if (HasUnitAddress(slot)) {
    slotTable.SetStatus(slot, controller::kSlotStarted);
    log.Line("Starting TIO " + std::to_string(slot + 1) + " " + slotTable[slot].address);
    slotTable.SetUnitId(slot, units.StartUnit(slotTable[slot].address, slot, localAddress));
  } else {
    slotTable.SetStatus(slot, controller::kSlotNotRunning);
    log.Line("Tio " + std::to_string(slot + 1) + " No valid Ip found");
    // A rejected slot names no unit, so that its console values reach none.
    slotTable.SetUnitId(slot, -1);
  }
  MapSlotsToUnits();
}

void Bridge::MapSlotsToUnits() {
  std::array<LinkKey, controller::kSlotCount> routes{};
  for (int s = 0; s < controller::kSlotCount; ++s) {
    const int id = units.IdOfAddress(slotTable[s].address);
    slotTable.SetUnitId(s, id);
    const UnitEntry* entry = units.Entry(id);
    routes[s] = entry != nullptr ? entry->link : kNoLink;
    if (routes[s] != routedLinks[s]) ForgetChannelsAtUnit(s);
  }
  routedLinks = routes;
  OnNetworkSide([routes](NetworkSide& on) {
    for (int s = 0; s < controller::kSlotCount; ++s) on.Links().Route(s, routes[s]);
  });
}

void Bridge::ValuesChanged() {
  if (!showValues.load()) return;
  // The network thread never paints: the repaint is posted to the bridge's thread, and requests
  // that are still pending merge into one.
  if (repaintPending.exchange(true)) return;
  platform::PostTo(this, [this] {
    repaintPending = false;
    view.ShowValues();
  });
}

void Bridge::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    log.Line(std::string("Error: ") + error.what());
  } catch (...) {
    log.Line("Error: unknown failure");
  }
}
