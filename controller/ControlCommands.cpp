// The control socket's commands and their offline twins. They take the same paths as the
// window's "SET PORT" button, its slot items and "Start TIO" up to where the window would ask.
#include "controller/ControlCommands.h"

#include <QFile>
#include <QString>

#include "controller/Bridge.h"
#include "controller/ConsolePort.h"
#include "controller/NetworkSide.h"
#include "controller/SettingsStore.h"
#include "controller/SlotAddress.h"

namespace {

// The stored number is only reported, never applied. The exit status becomes 1, yet the reload
// goes on to the slots after this.
void ReportBadPort(int stored, int kept, control::Reply& reply) {
  reply.Err("PORT " + std::to_string(stored) + ": " + controller::ConsolePortProblem(stored) +
            "; the console port stays " + std::to_string(kept));
  reply.exitCode = 1;
}

std::string SlotName(int slot) {
  return "TIO " + std::to_string(slot + 1);
}

}  // namespace

// Gathers the window side's own fields directly and asks the network thread for the one value that
// lives there.
control::StatusSnapshot Bridge::Status() {
  control::StatusSnapshot status;
  status.port = port;
  status.listening = consoleListening;
  // The console's stream belongs to the network thread, so its peer is fetched through network.Run
  // instead of being read here.
  status.consolePeer = network.Run([on = side.get()] { return on->Console().ConsolePeer(); });
  for (int s = 0; s < controller::kSlotCount; ++s) {
    control::StatusSnapshot::Slot& entry = status.slotEntries[s];
    entry.glance = Glance(s);
    const int id = slotTable[s].unitId;
    // The slot's unit id counts only while the unit maps back to this same slot; otherwise the
    // entry is left without a unit.
    const UnitEntry* unit = SlotOfUnit(id) == s ? units.Entry(id) : nullptr;
    // The glance is already filled in, so a slot whose unit is not ready still reports its state,
    // only without a name and id.
    if (unit == nullptr || !controller::IsReady(entry.glance.status)) continue;
    entry.unitKnown = true;
    // The name from the unit's settings wins; the one from its identity stands in when that is
    // empty.
    entry.unitName =
        unit->settings.deviceName.empty() ? unit->identity.name : unit->settings.deviceName;
    entry.unitId = unit->settings.id;
  }
  status.refusals = refusals;
  // The steady clock keeps the uptime right when the system time is set. The cast cuts off
  // fractions: 59.9 s reads as 59.
  status.uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - startedAt);
  return status;
}

control::Reply Bridge::SetSlotFromControl(int slot, const std::string& address) {
  // SetSlotAddressTo answers with the reason for a refusal, and with an empty text when the
  // address was taken.
  if (const std::string refused = SetSlotAddressTo(slot, address); !refused.empty())
    return control::Failure(refused);
  control::Reply reply;
  reply.Out(controller::SlotText(slot, Glance(slot)));
  return reply;
}

// The console, if any, is dropped once the new port is open: the command line asked for it, as
// the window's question does.
void Bridge::RebindConsolePort(int newPort, control::Reply& reply) {
  // Read before the port changes: afterwards the console is gone and its name could no longer be
  // reported.
  const std::string peer = network.Run([on = side.get()] { return on->Console().ConsolePeer(); });
  // On failure the reply says nothing of a disconnected console and carries exit status 1.
  if (const std::string failed = ChangeConsolePortTo(newPort); !failed.empty()) {
    reply.Err(failed);
    reply.exitCode = 1;
    return;
  }
  if (!peer.empty()) reply.Out("Console " + peer + " disconnected");
  reply.Out("Console port: " + std::to_string(newPort));
}

control::Reply Bridge::SetPortFromControl(const std::string& text) {
  const controller::PortChoice choice = controller::ReadConsolePort(text);
  if (!choice.problem.empty()) return control::Failure(choice.problem);
  control::Reply reply;
  // The same number while listening must not reach RebindConsolePort, which would drop a connected
  // console for nothing. With the port not open, the same number does go on, so that set-port can
  // be used to try again.
  if (choice.port == port && consoleListening) {
    reply.Out("Console port: " + std::to_string(port) + ", unchanged");
    return reply;
  }
  RebindConsolePort(choice.port, reply);
  return reply;
}

control::Reply Bridge::StartUnitsFromControl() {
  RestartSlots();
  control::Reply reply;
  reply.Out("Start TIO");
  return reply;
}

void Bridge::ApplyConsoleAllow(const std::string& allowList) {
  // Stores the list, hands a copy to the console's stream on the network thread, and logs here the
  // entries that came back as ignored.
  consoleAllow = allowList;
  const std::vector<std::string> ignored = network.Run(
      [on = side.get(), allowList] { return on->Console().SetConsoleAllow(allowList); });
  for (const std::string& entry : ignored)
    log.Line("ConsoleAllow entry ignored: " + entry, platform::LogLevel::Warning);
  LogConsoleReach();
}

// Only what differs is applied: a slot that stays keeps its link, and the bank stays as the
// console made it. A file that cannot be read whole changes nothing, lest its lost lines empty
// the slots. The slots come last: each change of one saves the settings, which must hold the
// reloaded values by then.
control::Reply Bridge::ReloadFromControl() {
  const std::string file = SettingsFilePath();
  // A missing file is refused before reading, so that it cannot pass for one full of defaults and
  // empty the slots.
  if (!QFile::exists(QString::fromStdString(file)))
    return control::Failure("No settings file " + file + ": nothing changed");
  std::vector<std::string> problems;
  const LoadedSettings loaded =
      ReadStoredSettings([&problems](const std::string& line) { problems.push_back(line); });
  for (const std::string& line : problems) log.Line(line, platform::LogLevel::Warning);
  // The reply holds this one line; the problems themselves went to the log just above.
  if (loaded.keepAside)
    return control::Failure("Settings file " + file + " cannot be read whole: nothing changed");
  log.Line("Settings reloaded from " + file);
  control::Reply reply;
  // The problems open the reply, one line each. The test for "Nothing changed" at the end counts
  // on that.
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
    // RebindConsolePort does no range check of its own. For set-port ReadConsolePort has done it;
    // a number from the file has to be checked here.
    if (controller::ConsolePortProblem(loaded.port).empty())
      RebindConsolePort(loaded.port, reply);
    else
      ReportBadPort(loaded.port, port, reply);
  }
  for (int s = 0; s < controller::kSlotCount; ++s) {
    // Setting the same address again would go through SetSlotAddressTo for nothing, so an equal
    // one is skipped.
    if (stored.slotAddresses[s] == slotTable[s].address) continue;
    if (const std::string refused = SetSlotAddressTo(s, stored.slotAddresses[s]); !refused.empty())
      reply.Err(refused);
    else
      reply.Out(controller::SlotText(s, Glance(s)));
  }
  // Any change or refusal adds at least one line. With two problems and a reply of two lines,
  // nothing was applied; a third line means something was, or was refused.
  if (reply.lines.size() == problems.size()) reply.Out("Nothing changed");
  return reply;
}

namespace control {

// Reads all the settings, changes one field and writes all of them back. Every kind but SetPort is
// handled as set-slot, and the slot indexes the addresses unchecked, so pass only these two kinds
// and a slot from 0 to 3.
Reply ChangeSettingsFile(const Request& request) {
  const std::string file = SettingsFilePath();
  std::vector<std::string> problems;
  LoadedSettings loaded =
      ReadStoredSettings([&problems](const std::string& line) { problems.push_back(line); });
  // Writing back a file that was read only in part would lose the rest of it, so it is left
  // untouched.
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
    const controller::PortChoice choice = controller::ReadConsolePort(request.text);
    if (!choice.problem.empty()) return Failure(choice.problem);
    loaded.port = choice.port;
    reply.Out("Console port: " + std::to_string(choice.port) + ", saved to " + file);
  } else {
    if (controller::KindOfSlotAddress(request.text) == controller::SlotAddressKind::NotIPv4)
      return Failure(controller::NotIPv4Text(request.slot, request.text));
    loaded.fields.slotAddresses[request.slot] = request.text;
    reply.Out(SlotName(request.slot) + ": " +
              (request.text.empty() ? std::string("not assigned") : request.text) + ", saved to " +
              file);
  }
  // The reply already says "saved to". If the write fails it is thrown away for a new one that
  // holds only the failure.
  std::string error;
  if (!WriteStoredSettings(loaded.fields, loaded.port, error))
    return Failure("Settings not saved: " + error);
  return reply;
}

}  // namespace control
