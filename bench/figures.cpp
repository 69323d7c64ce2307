// The figures of the program against the floor of this machine, as rows of one table:
// decoder and reply-line throughput, start to four units ready, idle CPU time, threads and peak
// memory of the real program with four simulated units connected, with its window and headless.
// "--program <path>" measures that binary, and only the figures of the program as a process.

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/DecoderPass.h"
#include "bench/EventLoopWait.h"
#include "bench/ProgramOption.h"
#include "controller/ControlProtocol.h"
#include "controller/SettingsStore.h"
#include "platform/ControlSocket.h"
#include "platform/RegistryKey.h"
#include "stagebox/ReplyParser.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Row(const std::string& figure, const std::string& value, const std::string& floor,
         const std::string& ratio, const std::string& target) {
  std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), floor.c_str(),
              ratio.c_str(), target.c_str());
  std::fflush(stdout);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void DecoderThroughput() {
  const auto words = DecoderPassWords();
  ConsoleStream stream;
  CountingHost host;
  double decoding = 0;
  long records = 0;
  while (decoding < 1.0) {
    decoding += TimedDecoderPass(stream, host, words);
    records += kRecordsPerPass;
  }
  const double rate = records / decoding;
  Row("decoder, records per second (sends counted)", Format("%.1f M", rate / 1e6), "-", "-",
      ">= 20 M");
}

void ReplyLineThroughput() {
  const std::vector<std::string> lines = {
      "NOTIFY set IO:Current/InCh/HAGain 3 0 30",
      "OK set IO:Current/InCh/HAGain 5 0 42",
      "OK set IO:Current/InCh/48VOn 5 0 1",
      "NOTIFY set IO:Current/Dev/48VMasterOn 0 0 1",
      "OK prminfo 2 \"IO:Current/InCh/HAGain\" 16 1 -6 66 0",
      "OK devinfo devicename  Stage Left ",
  };
  long reported = 0;
  ReplyParser parser([&](const ParsedReply&) { ++reported; });
  long parsed = 0;
  const auto start = Clock::now();
  while (SecondsSince(start) < 1.0) {
    for (int i = 0; i < 1000; ++i) parser.HandleLine(lines[i % lines.size()]);
    parsed += 1000;
  }
  const double rate = parsed / SecondsSince(start);
  Row("reply lines parsed per second", Format("%.1f M", rate / 1e6), "-", "-", "-");
}

long ThreadsCpuNanoseconds(qint64 pid) {
  long total = 0;
  QDir tasks(QString("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream schedstat(tasks.filePath(task + "/schedstat").toStdString());
    long onCpu = 0;
    if (schedstat >> onCpu) total += onCpu;
  }
  return total;
}

long PeakResidentKb(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// How the program is started: the window (on the display the table runs on), or headless with no
// display at all.
struct ProgramMode {
  const char* name;
  QStringList arguments;
  bool display;
};

// Starts the program; the time until its log names four ready units, or -1 when they are not
// ready within 10 s.
double StartToFourUnitsReady(QProcess& program, const QString& binary, const ProgramMode& mode,
                             QByteArray& log) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!mode.display) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(name);
  }
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::SeparateChannels);
  const auto start = Clock::now();
  program.start(binary, mode.arguments);
  double ready = -1;
  bench::RunEventsUntil(
      [&] {
        log += program.readAllStandardError();
        if (log.count("Tio-Id: ") >= 4 && ready < 0) ready = SecondsSince(start);
        return ready >= 0;
      },
      10000);
  return ready;
}

std::string MedianAndSlowest(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return Format("%.1f ms", seconds[seconds.size() / 2] * 1000) + " / " +
         Format("%.1f ms", seconds.back() * 1000);
}

// The instance's own share of the round trip: a status request over the control socket, from
// this process, without a command's process start.
void StatusAnswer(const std::string& suffix) {
  constexpr int kRounds = 20;
  const QString path =
      platform::ControlSocketPathFor(QString::fromStdString(SettingsFilePath())).path;
  control::Request request;
  request.kind = control::Request::Kind::Status;
  std::vector<double> seconds;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    const platform::ControlExchange exchange =
        platform::AskControlSocket(path, control::EncodeRequest(request), 5000);
    seconds.push_back(SecondsSince(start));
    if (!control::DecodeReply(exchange.reply)) {
      Row("status answer over the control socket" + suffix, "-", "-", "-", "report");
      return;
    }
  }
  Row("status answer over the control socket" + suffix + " (median / slowest of 20)",
      MedianAndSlowest(seconds), "-", "-", "report");
}

// The command "status" against the running program, as an admin runs it: the command's process
// start included. Its median and slowest of 20 rounds, or nothing when a round fails (a program
// without the command).
void StatusRoundTrip(const QString& binary, const std::string& suffix) {
  constexpr int kRounds = 20;
  std::vector<double> seconds;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    environment.remove(name);
  for (int round = 0; round < kRounds; ++round) {
    QProcess status;
    status.setProcessEnvironment(environment);
    const auto start = Clock::now();
    status.start(binary, {"status"});
    if (!status.waitForFinished(5000) || status.exitCode() != 0 ||
        status.readAllStandardOutput().count("ready") != 4) {
      Row("vorenta status round trip, four units" + suffix, "-", "-", "-", "< 100 ms");
      return;
    }
    seconds.push_back(SecondsSince(start));
  }
  Row("vorenta status round trip, four units" + suffix + " (median / slowest of 20)",
      MedianAndSlowest(seconds), "-", "-", "< 100 ms");
  StatusAnswer(suffix);
}

// The peak memory of a bare Qt program of the same kind, measured by this program run again.
long FloorKb(const char* self, const ProgramMode& mode) {
  QProcess bare;
  bare.start(self, {mode.display ? "--bare-window" : "--bare-core"});
  bare.waitForFinished(10000);
  return bare.readAllStandardOutput().trimmed().toLong();
}

void ModeFigures(const char* self, const QString& binary, const ProgramMode& mode) {
  const std::string suffix = mode.display ? "" : std::string(", ") + mode.name;
  QProcess program;
  QByteArray log;
  const double ready = StartToFourUnitsReady(program, binary, mode, log);
  if (ready < 0) {
    Row("start to four units ready" + suffix, "not ready: " + log.right(300).toStdString(), "", "",
        "");
    program.kill();
    program.waitForFinished(10000);
    return;
  }
  Row("start to four units ready" + suffix + " (process start included)",
      Format("%.0f ms", ready * 1000), "300 ms", Format("%.2f", ready * 1000 / 300), "<= 400 ms");

  bench::RunEventsFor(500);
  const int threads = testsupport::ReadProcessFigures(program.processId()).threads;
  Row("threads of the running program, four units, no console" + suffix, std::to_string(threads),
      "-", "-", "report (today 10)");
  if (mode.display) {
    const long before = ThreadsCpuNanoseconds(program.processId());
    QThread::sleep(10);
    const long idle = ThreadsCpuNanoseconds(program.processId()) - before;
    Row("CPU time in 10 idle seconds, four units connected", Format("%.2f ms", idle / 1e6), "-",
        "-", "< 5 ms");
  }
  StatusRoundTrip(binary, suffix);

  const long peak = PeakResidentKb(program.processId());
  const long floor = FloorKb(self, mode);
  Row("peak resident memory" + suffix, Format("%.1f MB", peak / 1024.0),
      Format("%.1f MB", floor / 1024.0), Format("%.2f", static_cast<double>(peak) / floor),
      "< 80 MB");
  program.terminate();
  program.waitForFinished(10000);
}

// The program as a user starts it, with four simulated units named in its settings: the window,
// then, with the same settings, the headless bridge.
void ProgramFigures(const char* self, const QString& binary) {
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  platform::RegistryKey key;
  key.OpenKey(kSettingsKey, true);
  key.WriteInteger("PORT", testsupport::FreeTcpPort());
  key.WriteInteger("Savestart", 0);
  for (int slot = 0; slot < controller::kSlotCount; ++slot) {
    tiosim::Options options;
    options.address = "127.9.0." + std::to_string(slot + 2);
    options.master48 = true;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    if (!units.back()->Start()) {
      Row("program figures", "unit failed: " + units.back()->LastError(), "", "", "");
      return;
    }
    key.WriteString("TIO_IP_" + std::to_string(slot), options.address);
  }
  key.CloseKey();
  for (const ProgramMode& mode :
       {ProgramMode{"window", {}, true}, ProgramMode{"headless", {"--headless"}, false}})
    ModeFigures(self, binary, mode);
}

// A bare Qt Widgets window: the floor of the window's memory figure.
int BareWindow() {
  QWidget window;
  window.resize(456, 279);
  window.show();
  bench::RunEventsFor(500);
  std::printf("%ld\n", PeakResidentKb(QCoreApplication::applicationPid()));
  return 0;
}

// A bare Qt program with an event loop and no GUI: the floor of the headless memory figure.
int BareCore() {
  bench::RunEventsFor(500);
  std::printf("%ld\n", PeakResidentKb(QCoreApplication::applicationPid()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare-core") {
    QCoreApplication app(argc, argv);
    return BareCore();
  }
  const bool bare = argc > 1 && std::string(argv[1]) == "--bare-window";
  // Before any thread: a network of its own, where the program has a host address of its own.
  if (!bare && testsupport::EnterPrivateNetwork()) {
    std::system(
        "ip link add vbench0 type veth peer name vbench1 >/dev/null 2>&1 && "
        "ip addr add 10.77.0.1/24 dev vbench0 && ip link set vbench0 up && "
        "ip link set vbench1 up");
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (bare) return BareWindow();
  if (!bench::ProgramNamed(argc, argv)) {
    DecoderThroughput();
    ReplyLineThroughput();
  }
  ProgramFigures(argv[0], bench::ProgramPath(argc, argv));
  return 0;
}
