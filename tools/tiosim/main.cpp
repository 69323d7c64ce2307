// tio-sim: a simulated Tio unit on the control port and, as an option, answering discovery
// probes, for trying Vorenta without hardware.

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/tiosim/DiscoveryResponder.h"
#include "tools/tiosim/InputLines.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "tools/tiosim/StopRequest.h"

namespace {

// What the command line asks for besides the unit itself.
struct CommandLine {
  tiosim::Options options;
  bool stdinNotify = false;
  bool help = false;
  bool discovery = false;
  std::array<std::uint8_t, 6> mac = {0x00, 0xA0, 0xDE, 0x00, 0x00, 0x01};
  std::string manufacturer = "Yamaha";
  std::optional<std::string> discoveryName;  // empty: the device name
  std::optional<std::string> secondName;
  bool multicastReply = false;
};

// One command line option. Parse and PrintHelp both work from this table, so an option added to it
// is accepted and documented at once.
struct Flag {
  const char* name;
  const char* argument;  // nullptr for a switch
  const char* help;
  // Writes the option into the CommandLine. A switch gets an empty string; a malformed argument
  // makes it throw, which main reports.
  std::function<void(CommandLine&, const std::string&)> apply;
};

// A block of the help text; an empty title prints no heading. The grouping has no effect on
// parsing.
struct FlagGroup {
  const char* title;
  std::vector<Flag> flags;
};

int ToInt(const std::string& text) {
  std::size_t used = 0;
  const int value = std::stoi(text, &used);
  // stoi stops at the first character it cannot use, so "80x" would pass as 80; here used is 2 and
  // the size 3, and it is refused. Text without a number, or one too large for int, already throws
  // in stoi.
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

// Six hexadecimal byte pairs joined by ':' or '-'.
std::array<std::uint8_t, 6> ToMac(const std::string& text) {
  std::array<std::uint8_t, 6> mac{};
  // Six pairs and five separators make 17 characters, with separators at indexes 2, 5, 8, 11 and
  // 14. Each separator is checked by itself, so ':' and '-' may be mixed.
  const bool wellFormed = text.size() == 17 && [&] {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool separator = i % 3 == 2;
      if (separator ? (text[i] != ':' && text[i] != '-')
                    : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
        return false;
      }
    }
    return true;
  }();
  if (!wellFormed) throw std::invalid_argument("not a MAC address: " + text);
  for (std::size_t b = 0; b < mac.size(); ++b) {
    // Pair b starts at index 3 * b, so the last one is at 15 and 16. The digits were checked
    // above, so stoi cannot fail here.
    mac[b] = static_cast<std::uint8_t>(std::stoi(text.substr(3 * b, 2), nullptr, 16));
  }
  return mac;
}

const std::vector<FlagGroup>& Groups() {
  using C = CommandLine;
  using S = const std::string&;
  // Built once, on the first call, and kept for the life of the program; Parse relies on that when
  // it holds a pointer to a Flag after its loops.
  static const std::vector<FlagGroup> groups = {
      {"Control protocol (TCP)",
       {
           {"--address", "IP", "listen address (default 127.0.0.2)",
            [](C& c, S v) { c.options.address = v; }},
           {"--port", "N", "control port (default 49280)",
            [](C& c, S v) { c.options.port = ToInt(v); }},
           {"--inputs", "N", "input ports reported (default 16)",
            [](C& c, S v) { c.options.inputs = ToInt(v); }},
           {"--outputs", "N", "output ports reported (default 8)",
            [](C& c, S v) { c.options.outputs = ToInt(v); }},
           {"--gain-x", "N", "x extent of the head-amp gain parameter (default 16)",
            [](C& c, S v) { c.options.gainXExtent = ToInt(v); }},
           {"--params", "N", "parameter count (default 8)",
            [](C& c, S v) { c.options.paramCount = ToInt(v); }},
           {"--device-id", "TEXT", "device id", [](C& c, S v) { c.options.deviceId = v; }},
           {"--category", "TEXT", "category", [](C& c, S v) { c.options.category = v; }},
           {"--name", "TEXT", "device name", [](C& c, S v) { c.options.name = v; }},
           {"--master48", "0|1", "+48V master switch (default 0)",
            [](C& c, S v) { c.options.master48 = ToInt(v) != 0; }},
           {"--gain-min", "N", "lowest head-amp gain described and taken (default -6)",
            [](C& c, S v) { c.options.lowestGain = ToInt(v); }},
           {"--gain-max", "N", "highest head-amp gain described and taken (default 66)",
            [](C& c, S v) { c.options.highestGain = ToInt(v); }},
           {"--delay", "MS", "delay before every answer",
            [](C& c, S v) { c.options.answerDelayMs = ToInt(v); }},
           {"--prmnum-delay", "MS", "extra delay before the answer to prmnum",
            [](C& c, S v) { c.options.prmnumDelayMs = ToInt(v); }},
           {"--silent", nullptr, "answer nothing", [](C& c, S) { c.options.silent = true; }},
           {"--drop-after", "N", "close a connection after N lines",
            [](C& c, S v) { c.options.dropAfterLines = ToInt(v); }},
           {"--deaf-after", "N", "stop reading a connection after answering N lines",
            [](C& c, S v) { c.options.deafAfterLines = ToInt(v); }},
           {"--garbage", nullptr, "answer every line with garbage holding NUL bytes",
            [](C& c, S) { c.options.garbageAnswers = true; }},
           {"--stdin-notify", nullptr,
            "take changes at the unit and lines to send on standard input",
            [](C& c, S) { c.stdinNotify = true; }},
       }},
      {"Discovery answers (UDP 54330, announcing the --address)",
       {
           {"--discovery", nullptr, "answer discovery probes", [](C& c, S) { c.discovery = true; }},
           {"--mac", "XX:XX:XX:XX:XX:XX", "MAC address announced (default 00:A0:DE:00:00:01)",
            [](C& c, S v) { c.mac = ToMac(v); }},
           {"--manufacturer", "TEXT", "manufacturer announced (default Yamaha)",
            [](C& c, S v) { c.manufacturer = v; }},
           {"--discovery-name", "TEXT", "name announced (default: the device name)",
            [](C& c, S v) { c.discoveryName = v; }},
           {"--second-name", "TEXT", "second name part, shown after a blank",
            [](C& c, S v) { c.secondName = v; }},
           {"--multicast-reply", nullptr, "also send each answer to the group 239.192.0.64",
            [](C& c, S) { c.multicastReply = true; }},
       }},
      {"", {{"--help", nullptr, "this text", [](C& c, S) { c.help = true; }}}},
  };
  return groups;
}

void PrintHelp() {
  std::printf(
      "Usage: tio-sim [options]\n"
      "A simulated Tio unit: answers the control protocol on TCP and prints every line it\n"
      "receives; a set outside the range a parameter's description gives is refused with\n"
      "\"ERROR set InvalidArgument\". With --stdin-notify, standard input takes changes made\n"
      "at the unit: \"gain 3 40\", \"phantom 3 on\", \"hpf 3 off\", \"master48 on\" (3: the\n"
      "channel as on the wire, 0 the first input) change the unit and send the client the\n"
      "NOTIFY line; any other line (such as \"NOTIFY set IO:Current/InCh/HAGain 3 0 30\") is\n"
      "sent to the client as it stands.\n"
      "With --discovery it also answers the probes of a scan, as a unit at --address.\n");
  for (const FlagGroup& group : Groups()) {
    std::printf("\n%s%s", group.title, *group.title ? ":\n" : "");
    for (const Flag& flag : group.flags) {
      const std::string left = std::string(flag.name) + (flag.argument ? " " : "") +
                               (flag.argument ? flag.argument : "");
      // Pads the left column to 26 characters; a longer entry is not cut but pushes its help text
      // to the right.
      std::printf("  %-26s %s\n", left.c_str(), flag.help);
    }
  }
}

// Applies the options from left to right, so the last of several equal ones wins. Throws on an
// unknown option, a missing argument or a malformed one; --help does not end the parsing, so an
// error after it is still reported.
CommandLine Parse(int argc, char** argv) {
  CommandLine parsed;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h") arg = "--help";
    const Flag* match = nullptr;
    for (const FlagGroup& group : Groups()) {
      for (const Flag& flag : group.flags) {
        if (arg == flag.name) match = &flag;
      }
    }
    if (match == nullptr) throw std::invalid_argument("unknown option " + arg);
    std::string value;
    if (match->argument != nullptr) {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs " + match->argument);
      // The next word is taken whatever it looks like: "--name --silent" names the unit "--silent"
      // and does not silence it.
      value = argv[++i];
    }
    match->apply(parsed, value);
  }
  return parsed;
}

DiscoveryIdentity IdentityOf(const CommandLine& commandLine) {
  // The announced address is the one the control port listens on, so that a client which finds the
  // unit can connect to it. A discovery name given as an empty string counts as given; only a
  // missing one falls back to the device name.
  return {commandLine.options.address, commandLine.mac, commandLine.manufacturer,
          commandLine.discoveryName.value_or(commandLine.options.name), commandLine.secondName};
}

// A change at the unit, or a line sent to the client as it stands.
void TakeInputLine(tiosim::SimulatedUnit& unit, const std::string& line) {
  // Only the first word decides, so a mistyped change such as "gain x" is reported by ChangeHere
  // and not sent to the client.
  if (!tiosim::NamesChangeAtUnit(line)) {
    if (!unit.SendLine(line)) std::fprintf(stderr, "not sent (no client)\n");
    return;
  }
  const tiosim::ChangeAtUnit change = unit.ChangeHere(line);
  // Both this and the problem below can apply: without a client the change is still made at the
  // unit, and the NOTIFY line comes back along with "no connection".
  if (change.notifyLine) {
    std::printf("> %s\n", change.notifyLine->c_str());
    std::fflush(stdout);
  }
  if (!change.problem.empty())
    std::fprintf(stderr, "%s: %s\n", line.c_str(), change.problem.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  try {
    commandLine = Parse(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tio-sim: %s (try --help)\n", error.what());
    // Exit code 2 stands for a bad command line, 1 for a unit or responder that could not start.
    return 2;
  }
  if (commandLine.help) {
    PrintHelp();
    return 0;
  }

  // Has to come before the unit, responder and input threads are created. On POSIX a thread
  // started earlier would leave the signals unblocked, and a SIGTERM delivered to it would end the
  // process without the orderly stop below.
  tiosim::PrepareStopRequests();
  // The unit's sockets are Qt's; the main thread only waits for the stop.
  QCoreApplication application(argc, argv);

  // Set before the unit is constructed, because the unit keeps its own constant copy of the
  // options. It runs on the unit's thread; the flush makes each line appear at once even when the
  // output is a pipe.
  commandLine.options.onLine = [](const std::string& line) {
    std::printf("< %s\n", line.c_str());
    std::fflush(stdout);
  };
  tiosim::SimulatedUnit unit(commandLine.options);
  if (!unit.Start()) {
    std::fprintf(stderr, "tio-sim: %s\n", unit.LastError().c_str());
    return 1;
  }
  // Prints the port actually bound, which differs from the option when that is 0.
  std::printf("tio-sim listening on %s:%d\n", commandLine.options.address.c_str(), unit.Port());
  // Declared outside the block so that the responder lives until main returns.
  std::unique_ptr<tiosim::DiscoveryResponder> responder;
  if (commandLine.discovery) {
    tiosim::DiscoveryResponderOptions answering;
    answering.alsoMulticast = commandLine.multicastReply;
    try {
      responder = std::make_unique<tiosim::DiscoveryResponder>(IdentityOf(commandLine), answering);
      responder->Start();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tio-sim: discovery: %s\n", error.what());
      // Returning here is possible because the input thread does not exist yet; destroying a
      // joinable std::thread would terminate the program. The unit is stopped by its destructor.
      return 1;
    }
    std::printf("tio-sim answering discovery on UDP %u\n", unsigned{answering.port});
  }
  std::fflush(stdout);

  // The input thread refers to this flag and to the unit, so it must be joined before either goes
  // away.
  std::atomic<bool> stop{false};
  std::thread input;
  if (commandLine.stdinNotify) {
    input = std::thread([&] {
      tiosim::ReadInputLines([&](const std::string& line) { TakeInputLine(unit, line); }, stop);
    });
  }
  // The end of standard input does not end the program; only a stop request gets past this line.
  tiosim::WaitForStopRequest();
  stop = true;
  // Joined before the unit stops: a line still being handled may be waiting in SendLine for the
  // unit's thread, which Stop ends and destroys.
  if (input.joinable()) input.join();
  unit.Stop();
  return 0;
}
