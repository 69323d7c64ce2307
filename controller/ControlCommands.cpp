// The control socket's commands and their offline twins. They take the same paths as the
// window's "SET PORT" button, its slot items and "Start TIO" up to where the window would ask.
#include "controller/ControlCommands.h"

#include <QFile>
#include <QString>

#include "controller/Bridge.h"
#include "controller/NetworkSide.h"
#include "controller/SettingsStore.h"
#include "platform/SocketError.h"

namespace {

constexpr int kHighestPort = 65535;

// The port the text names, as the window's port dialog reads it; nothing for one that names none.
std::optional<int> PortOf(const std::string& text) {
  bool ok = false;
  const int port = QString::fromStdString(text).trimmed().toInt(&ok);
  if (!ok || port <= 0 || port > kHighestPort) return std::nullopt;
  return port;
}

control::Reply NotAPort(const std::string& text) {
  return control::Failure("'" + text + "' is not a port: ports are 1 to 65535.");
}

void ReportBadPort(int stored, int kept, control::Reply& reply) {
  reply.Err("PORT " + std::to_string(stored) +
            " is not a port: ports are 1 to 65535; the console port stays " + std::to_string(kept));
  reply.exitCode = 1;
}

std::string SlotName(int slot) {
  return "TIO " + std::to_string(slot + 1);
}

}  // namespace

control::StatusSnapshot Bridge::Status() {
  control::StatusSnapshot status;
  status.port = port;
  status.listening = consoleListening;
  status.consolePeer = network.Run([on = side.get()] { return on->Console().ConsolePeer(); });
  for (int s = 0; s < controller::kSlotCount; ++s) {
    control::StatusSnapshot::Slot& entry = status.slotEntries[s];
    entry.glance = Glance(s);
    const int id = slotTable[s].unitId;
    const UnitEntry* unit = SlotOfUnit(id) == s ? units.Entry(id) : nullptr;
    if (unit == nullptr || !controller::IsReady(entry.glance.status)) continue;
    entry.unitKnown = true;
    entry.unitName =
        unit->settings.deviceName.empty() ? unit->identity.name : unit->settings.deviceName;
    entry.unitId = unit->settings.id;
  }
  status.refusals = refusals;
  status.uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - startedAt);
  return status;
}

void Bridge::ChangeSlotAddressTo(int slot, const std::string& address) {
  slotTable.SetAddress(slot, address);
  slotTable.ForgetProblem(slot);  // another unit, or the same one started afresh
  SaveSettings();
  StartSlot(slot);
}

control::Reply Bridge::SetSlotFromControl(int slot, const std::string& address) {
  control::Reply reply;
  if (!SlotTable::IsValid(slot)) return control::Failure("No such slot.");
  ChangeSlotAddressTo(slot, address);
  reply.Out(controller::SlotText(slot, Glance(slot)));
  return reply;
}

// The console, if any, is dropped: the command line asked for it, as the window's question does.
void Bridge::RebindConsolePort(int newPort, control::Reply& reply) {
  const std::string peer = network.Run([on = side.get()] { return on->Console().ConsolePeer(); });
  log.Line("Stop Server");
  network.Run([on = side.get()] { on->Console().DropConsole(); });
  if (!peer.empty()) reply.Out("Console " + peer + " disconnected");
  try {
    SetServerPort(newPort);
    reply.Out("Console port: " + std::to_string(newPort));
  } catch (const platform::SocketError& error) {
    log.Line(error.what());
    reply.Err(error.what());
    reply.exitCode = 1;
  }
  SaveSettings();
}

control::Reply Bridge::SetPortFromControl(const std::string& text) {
  const std::optional<int> newPort = PortOf(text);
  if (!newPort) return NotAPort(text);
  control::Reply reply;
  if (*newPort == port && consoleListening) {
    reply.Out("Console port: " + std::to_string(port) + ", unchanged");
    return reply;
  }
  RebindConsolePort(*newPort, reply);
  return reply;
}

control::Reply Bridge::StartUnitsFromControl() {
  RestartSlots();
  control::Reply reply;
  reply.Out("Start TIO");
  return reply;
}

void Bridge::ApplyConsoleAllow(const std::string& allowList) {
  consoleAllow = allowList;
  const std::vector<std::string> ignored = network.Run(
      [on = side.get(), allowList] { return on->Console().SetConsoleAllow(allowList); });
  for (const std::string& entry : ignored) log.Line("ConsoleAllow entry ignored: " + entry);
  LogConsoleReach();
}

// Only what differs is applied: a slot that stays keeps its link, and the bank stays as the
// console made it. A file that cannot be read whole changes nothing, lest its lost lines empty
// the slots. The slots come last: each change of one saves the settings, which must hold the
// reloaded values by then.
control::Reply Bridge::ReloadFromControl() {
  const std::string file = SettingsFilePath();
  if (!QFile::exists(QString::fromStdString(file)))
    return control::Failure("No settings file " + file + ": nothing changed");
  std::vector<std::string> problems;
  const LoadedSettings loaded =
      ReadStoredSettings([&problems](const std::string& line) { problems.push_back(line); });
  for (const std::string& line : problems) log.Line(line);
  if (loaded.keepAside)
    return control::Failure("Settings file " + file + " cannot be read whole: nothing changed");
  log.Line("Settings reloaded from " + file);
  control::Reply reply;
  for (const std::string& line : problems) reply.Err(line);
  const StoredSettings& stored = loaded.fields;
  if (stored.consoleAllow != consoleAllow) {
    ApplyConsoleAllow(stored.consoleAllow);
    reply.Out("ConsoleAllow: " + (stored.consoleAllow.empty() ? "(default)" : stored.consoleAllow));
  }
  if (stored.autoReconnect != autoReconnect) {
    autoReconnect = stored.autoReconnect;
    units.SetAutoReconnect(autoReconnect != 0);
    reply.Out("AutoReconnect: " + std::to_string(autoReconnect));
  }
  if (loaded.port != port) {
    if (PortOf(std::to_string(loaded.port)))
      RebindConsolePort(loaded.port, reply);
    else
      ReportBadPort(loaded.port, port, reply);
  }
  for (int s = 0; s < controller::kSlotCount; ++s) {
    if (stored.slotAddresses[s] == slotTable[s].address) continue;
    ChangeSlotAddressTo(s, stored.slotAddresses[s]);
    reply.Out(controller::SlotText(s, Glance(s)));
  }
  if (reply.lines.size() == problems.size()) reply.Out("Nothing changed");
  return reply;
}

namespace control {

Reply ChangeSettingsFile(const Request& request) {
  const std::string file = SettingsFilePath();
  std::vector<std::string> problems;
  LoadedSettings loaded =
      ReadStoredSettings([&problems](const std::string& line) { problems.push_back(line); });
  if (loaded.keepAside) {
    Reply reply;
    for (const std::string& line : problems) reply.Err(line);
    reply.Err("Settings file " + file + " cannot be read whole: not changed");
    reply.exitCode = 1;
    return reply;
  }
  Reply reply;
  for (const std::string& line : problems) reply.Err(line);
  if (request.kind == Request::Kind::SetPort) {
    const std::optional<int> newPort = PortOf(request.text);
    if (!newPort) return NotAPort(request.text);
    loaded.port = *newPort;
    reply.Out("Console port: " + std::to_string(*newPort) + ", saved to " + file);
  } else {
    loaded.fields.slotAddresses[request.slot] = request.text;
    reply.Out(SlotName(request.slot) + ": " +
              (request.text.empty() ? std::string("not assigned") : request.text) + ", saved to " +
              file);
  }
  std::string error;
  if (!WriteStoredSettings(loaded.fields, loaded.port, error))
    return Failure("Settings not saved: " + error);
  return reply;
}

}  // namespace control
