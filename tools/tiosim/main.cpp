// tio-sim: a simulated Tio unit on the control port, for trying Vorenta without hardware.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tiosim/SimulatedUnit.h"

namespace {

struct Flag {
  const char* name;
  const char* argument;  // nullptr for a switch
  const char* help;
  std::function<void(tiosim::Options&, const std::string&)> apply;
};

int ToInt(const std::string& text) {
  std::size_t used = 0;
  const int value = std::stoi(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

const std::vector<Flag>& Flags() {
  using tiosim::Options;
  static const std::vector<Flag> flags = {
      {"--address", "IP", "listen address (default 127.0.0.2)",
       [](Options& o, const std::string& v) { o.address = v; }},
      {"--port", "N", "control port (default 49280)",
       [](Options& o, const std::string& v) { o.port = ToInt(v); }},
      {"--inputs", "N", "input ports reported (default 16)",
       [](Options& o, const std::string& v) { o.inputs = ToInt(v); }},
      {"--outputs", "N", "output ports reported (default 8)",
       [](Options& o, const std::string& v) { o.outputs = ToInt(v); }},
      {"--gain-x", "N", "x extent of the head-amp gain parameter (default 16)",
       [](Options& o, const std::string& v) { o.gainXExtent = ToInt(v); }},
      {"--params", "N", "parameter count (default 8)",
       [](Options& o, const std::string& v) { o.paramCount = ToInt(v); }},
      {"--device-id", "TEXT", "device id",
       [](Options& o, const std::string& v) { o.deviceId = v; }},
      {"--category", "TEXT", "category", [](Options& o, const std::string& v) { o.category = v; }},
      {"--name", "TEXT", "device name", [](Options& o, const std::string& v) { o.name = v; }},
      {"--master48", "0|1", "+48V master switch (default 0)",
       [](Options& o, const std::string& v) { o.master48 = ToInt(v) != 0; }},
      {"--delay", "MS", "delay before every answer",
       [](Options& o, const std::string& v) { o.answerDelayMs = ToInt(v); }},
      {"--prmnum-delay", "MS", "extra delay before the answer to prmnum",
       [](Options& o, const std::string& v) { o.prmnumDelayMs = ToInt(v); }},
      {"--silent", nullptr, "answer nothing",
       [](Options& o, const std::string&) { o.silent = true; }},
      {"--drop-after", "N", "close a connection after N lines",
       [](Options& o, const std::string& v) { o.dropAfterLines = ToInt(v); }},
  };
  return flags;
}

void PrintHelp() {
  std::printf(
      "Usage: tio-sim [options]\n"
      "A simulated Tio unit: answers the control protocol on TCP and prints every line it\n"
      "receives. With --stdin-notify each line read from standard input (such as\n"
      "\"NOTIFY set IO:Current/InCh/HAGain 3 0 30\") is sent to the connected client.\n\n");
  for (const Flag& flag : Flags()) {
    const std::string left =
        std::string(flag.name) + (flag.argument ? " " : "") + (flag.argument ? flag.argument : "");
    std::printf("  %-22s %s\n", left.c_str(), flag.help);
  }
  std::printf("  %-22s %s\n  %-22s %s\n", "--stdin-notify", "send standard input lines", "--help",
              "this text");
}

struct CommandLine {
  tiosim::Options options;
  bool stdinNotify = false;
  bool help = false;
};

CommandLine Parse(int argc, char** argv) {
  CommandLine parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == "--stdin-notify") {
      parsed.stdinNotify = true;
      continue;
    }
    const Flag* match = nullptr;
    for (const Flag& flag : Flags()) {
      if (arg == flag.name) match = &flag;
    }
    if (match == nullptr) throw std::invalid_argument("unknown option " + arg);
    std::string value;
    if (match->argument != nullptr) {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs " + match->argument);
      value = argv[++i];
    }
    match->apply(parsed.options, value);
  }
  return parsed;
}

// Forwards standard input lines until stop is set or input ends; polls so that it notices stop.
void ForwardStdin(tiosim::SimulatedUnit& unit, const std::atomic<bool>& stop) {
  std::string pending;
  while (!stop) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 200) <= 0) continue;
    char chunk[1024];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && !unit.SendLine(line)) std::fprintf(stderr, "not sent (no client)\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine commandLine;
  try {
    commandLine = Parse(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tio-sim: %s (try --help)\n", error.what());
    return 2;
  }
  if (commandLine.help) {
    PrintHelp();
    return 0;
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

  commandLine.options.onLine = [](const std::string& line) {
    std::printf("< %s\n", line.c_str());
    std::fflush(stdout);
  };
  tiosim::SimulatedUnit unit(commandLine.options);
  if (!unit.Start()) {
    std::fprintf(stderr, "tio-sim: %s\n", unit.LastError().c_str());
    return 1;
  }
  std::printf("tio-sim listening on %s:%d\n", commandLine.options.address.c_str(), unit.Port());
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  std::thread input;
  if (commandLine.stdinNotify) input = std::thread([&] { ForwardStdin(unit, stop); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  stop = true;
  if (input.joinable()) input.join();
  unit.Stop();
  return 0;
}
