// The console link end to end: the whole program with four simulated units on loopback and a
// console streaming into its console port.
//  - latency from a gain record written to the console socket to its "set" line at the unit,
//    one record at a time, beside a minimal forwarder (16 bytes in, one line out) measured in
//    the same run on the same kind of sockets and reader: the floor;
//  - 1,000,000 records at full speed into four units, then how many channels differ from the
//    console's last values;
//  - a scene recall (gain and +48V of all 64 channels in one write) through the program as a
//    process of its own, to the last line at its four units, beside a one-thread forwarder doing
//    the same work in the same run: once idle, once with every core kept busy.
// With --table it prints rows of the figures table (see run-all.sh); with --program <path> it
// measures the scene recall of that binary only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/EventLoopWait.h"
#include "bench/ProgramOption.h"
#include "console/ConsoleStream.h"
#include "controller/SettingsStore.h"
#include "controller/SlotStatus.h"
#include "platform/RegistryKey.h"
#include "stagebox/TioCommands.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "window/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUnits = controller::kSlotCount;
constexpr int kLatencyRecords = 10000;
constexpr int kFloodRecords = 1000000;
constexpr int kLatencyChannel = 5;  // slot 0, device channel 5
constexpr int kWaitMs = 5000;
constexpr int kSceneRounds = 200;
constexpr int kSceneRecords = 2 * controller::kBankChannels;  // gain and +48V of each channel
constexpr int kSceneLinesPerUnit = kSceneRecords / kUnits;
constexpr int kRecordBytes = 16;
constexpr int kPushedLines = 9 + 8 + 48;  // start-up, information requests and the push

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Counts the lines a unit receives and stamps the arrival of the last one.
struct LineProbe {
  std::atomic<std::uint64_t> lines{0};
  std::atomic<std::int64_t> lastAt{0};

  void Seen() {
    lastAt.store(Now(), std::memory_order_relaxed);
    lines.fetch_add(1, std::memory_order_release);
  }
  // Spins until the count passes `count`; the arrival time, or -1 when the line never came.
  std::int64_t WaitBeyond(std::uint64_t count) const {
    const std::int64_t deadline = Now() + std::int64_t{kWaitMs} * 1000000;
    while (lines.load(std::memory_order_acquire) <= count) {
      if (Now() > deadline) return -1;
    }
    return lastAt.load(std::memory_order_relaxed);
  }
};

std::unique_ptr<tiosim::SimulatedUnit> StartUnit(const std::string& address, LineProbe& probe) {
  tiosim::Options options;
  options.address = address;
  options.port = 49280;
  // The scenes carry every gain the console can ask; a unit that refused some would only differ.
  options.lowestGain = -16;
  options.highestGain = 255;
  options.onLine = [&probe](const std::string&) { probe.Seen(); };
  auto unit = std::make_unique<tiosim::SimulatedUnit>(options);
  if (!unit->Start()) {
    std::fprintf(stderr, "bench_console_latency: %s\n", unit->LastError().c_str());
    return nullptr;
  }
  return unit;
}

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = recv(fd, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

int ConnectToUnit(const std::string& unitAddress) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(49280);
  inet_pton(AF_INET, unitAddress.c_str(), &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The floor: one thread that reads 16 bytes from the console socket and writes one command line
// to the unit, draining the unit's answers so that they never back up.
class Forwarder {
 public:
  bool Start(const std::string& unitAddress) {
    listenFd_ = ListenOnLoopback(port_);
    unitFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(49280);
    inet_pton(AF_INET, unitAddress.c_str(), &to.sin_addr);
    if (listenFd_ < 0 || connect(unitFd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  int Port() const { return port_; }
  ~Forwarder() {
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listenFd_, unitFd_})
      if (fd >= 0) close(fd);
  }

 private:
  void Run() {
    const int in = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (in < 0) return;
    std::uint8_t record[16];
    char drain[4096];
    while (ReadAll(in, record, sizeof record)) {
      const std::uint32_t value = record[12] | record[13] << 8;
      const std::string line = "set IO:Current/InCh/HAGain " + std::to_string(record[8]) + " 0 " +
                               std::to_string(value) + "\r\n";
      if (send(unitFd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) break;
      while (recv(unitFd_, drain, sizeof drain, MSG_DONTWAIT) > 0) {
      }
    }
    close(in);
  }

  int listenFd_ = -1;
  int unitFd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The floor of a scene recall: one thread that reads a recall's records from the console socket,
// builds every unit's lines and writes them to that unit in one write each.
class SceneForwarder {
 public:
  bool Start(const std::vector<std::string>& unitAddresses) {
    listenFd_ = ListenOnLoopback(port_);
    for (const std::string& address : unitAddresses) unitFds_.push_back(ConnectToUnit(address));
    if (listenFd_ < 0 || std::count(unitFds_.begin(), unitFds_.end(), -1) > 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  int Port() const { return port_; }
  ~SceneForwarder() {
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int fd : unitFds_)
      if (fd >= 0) close(fd);
    if (listenFd_ >= 0) close(listenFd_);
  }

 private:
  void Run() {
    const int in = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (in < 0) return;
    std::vector<std::uint8_t> records(kSceneRecords * kRecordBytes);
    std::vector<std::string> batches(unitFds_.size());
    std::string line;
    char drain[4096];
    while (ReadAll(in, records.data(), records.size())) {
      for (std::string& batch : batches) batch.clear();
      for (std::size_t at = 0; at < records.size(); at += kRecordBytes) {
        const std::uint32_t kind = Word(&records[at]);
        const std::uint32_t channel = Word(&records[at + 8]);
        const std::size_t unit = channel / controller::kChannelsPerSlot;
        if (unit >= batches.size()) continue;
        const auto parameter = kind == consoleword::kPhantomRecord ? tio::TioParameter::Phantom
                                                                   : tio::TioParameter::Gain;
        tio::BuildSetCommand(line, parameter,
                             {static_cast<int>(channel % controller::kChannelsPerSlot), 0},
                             static_cast<int>(Word(&records[at + 12])));
        batches[unit] += line;
        batches[unit] += "\r\n";
      }
      for (std::size_t unit = 0; unit < batches.size(); ++unit) {
        if (send(unitFds_[unit], batches[unit].data(), batches[unit].size(), MSG_NOSIGNAL) < 0) {
          close(in);
          return;
        }
      }
      for (int fd : unitFds_) {
        while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
      }
    }
    close(in);
  }
  static std::uint32_t Word(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  int listenFd_ = -1;
  std::vector<int> unitFds_;
  int port_ = 0;
  std::thread thread_;
};

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

Percentiles Summarise(std::vector<double> microseconds) {
  std::sort(microseconds.begin(), microseconds.end());
  const std::size_t n = microseconds.size();
  return {microseconds[n / 2], microseconds[std::min(n - 1, n * 99 / 100)]};
}

bool SendRecord(sacsend::Client& console, std::uint32_t value) {
  const std::uint32_t words[4] = {consoleword::kGainRecord, consoleword::kRecordMarker,
                                  kLatencyChannel, value};
  return console.Send(words, 4);
}

struct Figures {
  Percentiles program;
  Percentiles floor;
  int channelsOff = -1;
  double floodSeconds = 0;
};

// Alternates one record through the program and one through the forwarder, each sent only once
// the previous one has arrived, so that every record is measured alone.
bool MeasureLatency(sacsend::Client& programConsole, const LineProbe& programUnit,
                    sacsend::Client& floorConsole, const LineProbe& floorUnit, Figures& figures) {
  std::vector<double> program, floor;
  program.reserve(kLatencyRecords);
  floor.reserve(kLatencyRecords);
  auto measure = [](sacsend::Client& console, const LineProbe& probe, std::uint32_t value,
                    std::vector<double>& samples) {
    const std::uint64_t before = probe.lines.load(std::memory_order_acquire);
    const std::int64_t sentAt = Now();
    if (!SendRecord(console, value)) return false;
    const std::int64_t arrivedAt = probe.WaitBeyond(before);
    if (arrivedAt < 0) return false;
    samples.push_back(static_cast<double>(arrivedAt - sentAt) / 1000.0);
    return true;
  };
  for (int i = 0; i < kLatencyRecords; ++i) {
    const auto value = static_cast<std::uint32_t>(i % 256);
    if (!measure(programConsole, programUnit, value, program) ||
        !measure(floorConsole, floorUnit, value, floor)) {
      std::fprintf(stderr, "bench_console_latency: record %d did not arrive\n", i);
      return false;
    }
    if (i % 100 == 99) QCoreApplication::processEvents();
  }
  figures.program = Summarise(program);
  figures.floor = Summarise(floor);
  return true;
}

struct ChannelWant {
  int gains = 0;
  bool phantom = false;
  bool pad = false;
};

// A million random records at full speed; then waits for every line at the units and counts the
// channels whose state differs from the console's last values.
bool MeasureFlood(Bridge& window, sacsend::Client& console,
                  std::vector<std::unique_ptr<tiosim::SimulatedUnit>>& units,
                  std::vector<std::unique_ptr<LineProbe>>& probes, Figures& figures) {
  sacsend::GeneratorOptions options;
  options.records = kFloodRecords;
  options.kind = sacsend::Kind::Random;
  options.seed = 11;
  const sacsend::Words words = sacsend::GenerateRecords(options);

  std::vector<ChannelWant> want(controller::kBankChannels);
  for (int n = 0; n < controller::kBankChannels; ++n)
    want[n] = {window.Gain(n), window.Phantom(n), window.Pad(n)};
  for (std::size_t i = 0; i + 3 < words.size(); i += 4) {
    ChannelWant& c = want[words[i + 2]];
    if (words[i] == consoleword::kGainRecord) c.gains = static_cast<int>(words[i + 3] % 256);
    if (words[i] == consoleword::kPhantomRecord) c.phantom = words[i + 3] != 0;
    if (words[i] == consoleword::kPadRecord) c.pad = words[i + 3] != 0;
  }
  auto channelsOff = [&] {
    int off = 0;
    for (int n = 0; n < controller::kBankChannels; ++n) {
      const tiosim::ChannelState state =
          units[n / controller::kChannelsPerSlot]->Channel(n % controller::kChannelsPerSlot);
      const int gain = want[n].gains - (want[n].pad ? 16 : 0);
      off += state.gain != gain || state.p48 != want[n].phantom;
    }
    return off;
  };

  const std::int64_t start = Now();
  std::atomic<bool> sending{true};
  sacsend::SendReport report;
  std::thread sender([&] {
    report = sacsend::SendWords(console, words, sacsend::Pace{0, 120});
    sending = false;
  });
  // Done when the units hold the console's last values and no line came for a while: a unit
  // that takes many changes per write gets fewer lines than there were records.
  auto quietFor = [&](std::int64_t ns) {
    for (int s = 0; s < kUnits; ++s)
      if (Now() - probes[s]->lastAt.load() < ns) return false;
    return true;
  };
  const bool settled = bench::RunEventsUntil(
      [&] { return !sending && quietFor(200000000) && channelsOff() == 0; }, 120000);
  std::int64_t lastLine = 0;
  for (int s = 0; s < kUnits; ++s) lastLine = std::max(lastLine, probes[s]->lastAt.load());
  figures.floodSeconds = static_cast<double>(lastLine - start) / 1e9;
  sender.join();
  if (!report.complete) std::fprintf(stderr, "bench_console_latency: the flood was cut short\n");
  if (!settled) std::fprintf(stderr, "bench_console_latency: the units never settled\n");

  figures.channelsOff = channelsOff();
  return report.complete;
}

void StoreSettings(int consolePort, const std::vector<std::string>& unitAddresses) {
  platform::RegistryKey key;
  key.OpenKey(kSettingsKey, true);
  key.WriteInteger("PORT", consolePort);
  key.WriteInteger("Savestart", 0);
  for (int n = 0; n < controller::kBankChannels; ++n)
    key.WriteInteger("Pad " + std::to_string(n), 0);
  for (int s = 0; s < kUnits; ++s) key.WriteString("TIO_IP_" + std::to_string(s), unitAddresses[s]);
  key.CloseKey();
}

// Keeps every core busy from threads of this program, bounded in time: the machine as it is
// when the show's other software works beside the bridge.
class Load {
 public:
  Load() {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      spinners_.emplace_back([this, deadline] {
        while (!stop_.load(std::memory_order_relaxed) && Clock::now() < deadline) {
        }
      });
    }
  }
  ~Load() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

struct SceneTimes {
  Percentiles program;
  Percentiles floor;
};

struct SceneFigures {
  SceneTimes idle;
  SceneTimes loaded;
};

// Gain and +48V of every channel, changed from the round before.
std::vector<std::uint32_t> SceneWords(int round) {
  std::vector<std::uint32_t> words;
  const auto gain = static_cast<std::uint32_t>(20 + round % 2 * 10);
  const auto phantom = static_cast<std::uint32_t>(round % 2);
  for (std::uint32_t n = 0; n < controller::kBankChannels; ++n) {
    words.insert(words.end(), {consoleword::kGainRecord, consoleword::kRecordMarker, n, gain});
    words.insert(words.end(),
                 {consoleword::kPhantomRecord, consoleword::kRecordMarker, n, phantom});
  }
  return words;
}

// From the recall's one write to the last of its lines at the units, in microseconds; -1 when
// a line never came.
double RecallTime(sacsend::Client& console, const std::vector<const LineProbe*>& units,
                  const std::vector<std::uint32_t>& words) {
  std::vector<std::uint64_t> before;
  for (const LineProbe* unit : units) before.push_back(unit->lines.load(std::memory_order_acquire));
  const std::int64_t sentAt = Now();
  if (!console.Send(words.data(), words.size())) return -1;
  std::int64_t last = 0;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const std::int64_t at = units[u]->WaitBeyond(before[u] + kSceneLinesPerUnit - 1);
    if (at < 0) return -1;
    last = std::max(last, at);
  }
  return static_cast<double>(last - sentAt) / 1000.0;
}

// Alternates one recall through the program and one through the forwarder, each alone.
bool MeasureRecalls(sacsend::Client& programConsole, const std::vector<const LineProbe*>& program,
                    sacsend::Client& floorConsole, const std::vector<const LineProbe*>& floor,
                    SceneTimes& times) {
  std::vector<double> programTimes, floorTimes;
  for (int round = 0; round < kSceneRounds; ++round) {
    const std::vector<std::uint32_t> words = SceneWords(round);
    const double programTime = RecallTime(programConsole, program, words);
    const double floorTime = RecallTime(floorConsole, floor, words);
    if (programTime < 0 || floorTime < 0) {
      std::fprintf(stderr, "bench_console_latency: recall %d did not arrive whole\n", round);
      return false;
    }
    programTimes.push_back(programTime);
    floorTimes.push_back(floorTime);
    if (round % 10 == 9) QCoreApplication::processEvents();
  }
  times.program = Summarise(programTimes);
  times.floor = Summarise(floorTimes);
  return true;
}

// The program as a user starts it without a display, its log read as it comes.
class ProgramRun {
 public:
  ProgramRun(const QString& binary, const QString& configHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(name);
    environment.insert("XDG_CONFIG_HOME", configHome);
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(binary, {"--headless"});
  }
  ~ProgramRun() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(10000);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  const QByteArray& Log() {
    log_ += process_.readAllStandardError();
    return log_;
  }

 private:
  QProcess process_;
  QByteArray log_;
};

// The program started as a process of its own with four units, and a forwarder with four units
// of its own; both get the same recalls, first idle, then under load.
bool MeasureSceneRecall(const QString& binary, SceneFigures& scene) {
  std::vector<std::string> addresses;
  std::vector<std::unique_ptr<LineProbe>> probes;
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  std::vector<const LineProbe*> programUnits, floorUnits;
  for (int u = 0; u < 2 * kUnits; ++u) {
    addresses.push_back("127.0.13." + std::to_string(2 + u));
    probes.push_back(std::make_unique<LineProbe>());
    units.push_back(StartUnit(addresses.back(), *probes.back()));
    if (!units.back()) return false;
    (u < kUnits ? programUnits : floorUnits).push_back(probes.back().get());
  }
  SceneForwarder forwarder;
  if (!forwarder.Start({addresses.begin() + kUnits, addresses.end()})) {
    std::fprintf(stderr, "bench_console_latency: the scene forwarder cannot start\n");
    return false;
  }
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  const int consolePort = testsupport::FreeTcpPort();
  StoreSettings(consolePort, {addresses.begin(), addresses.begin() + kUnits});
  ProgramRun program(binary, configHome.path());
  const bool ready = bench::RunEventsUntil(
      [&] {
        if (program.Log().count("Tio-Id: ") < kUnits) return false;
        for (int u = 0; u < kUnits; ++u)
          if (units[u]->LineCount() < kPushedLines) return false;
        return true;
      },
      10000);
  if (!ready) {
    std::fprintf(stderr, "bench_console_latency: the program's units did not become ready: %s\n",
                 program.Log().right(300).constData());
    return false;
  }
  try {
    sacsend::Client programConsole, floorConsole;
    programConsole.Connect("127.0.0.1", consolePort);
    floorConsole.Connect("127.0.0.1", forwarder.Port());
    if (!bench::RunEventsUntil(
            [&] { return program.Log().contains("Client: 127.0.0.1 connected"); }, kWaitMs) ||
        !MeasureRecalls(programConsole, programUnits, floorConsole, floorUnits, scene.idle))
      return false;
    Load load;
    return MeasureRecalls(programConsole, programUnits, floorConsole, floorUnits, scene.loaded);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_console_latency: %s\n", error.what());
    return false;
  }
}

// The program in this process: its window with four units and a console.
bool MeasureInProcess(Figures& figures) {
  std::vector<std::string> addresses;
  std::vector<std::unique_ptr<LineProbe>> probes;
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  for (int s = 0; s <= kUnits; ++s) {
    addresses.push_back("127.0.11." + std::to_string(2 + s));
    probes.push_back(std::make_unique<LineProbe>());
    units.push_back(StartUnit(addresses.back(), *probes.back()));
    if (!units.back()) return false;
  }
  // The last unit is the floor's.
  Forwarder forwarder;
  if (!forwarder.Start(addresses[kUnits])) {
    std::fprintf(stderr, "bench_console_latency: the forwarder cannot start\n");
    return false;
  }

  const int consolePort = testsupport::FreeTcpPort();
  StoreSettings(consolePort, addresses);
  BridgeEnvironment environment;
  environment.hostAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
  auto window = std::make_unique<MainWindow>(environment);
  const bool ready = bench::RunEventsUntil(
      [&] {
        for (int s = 0; s < kUnits; ++s)
          if (!controller::IsReady(window->Core().SlotStatus(s)) ||
              units[s]->LineCount() < kPushedLines)
            return false;
        return true;
      },
      10000);
  if (!ready) {
    std::fprintf(stderr, "bench_console_latency: the units did not become ready\n");
    return false;
  }

  try {
    sacsend::Client programConsole, floorConsole;
    programConsole.Connect("127.0.0.1", consolePort);
    floorConsole.Connect("127.0.0.1", forwarder.Port());
    return bench::RunEventsUntil(
               [&] { return window->LogLines().contains("Client: 127.0.0.1 connected"); },
               kWaitMs) &&
           MeasureLatency(programConsole, *probes[0], floorConsole, *probes[kUnits], figures) &&
           MeasureFlood(window->Core(), programConsole, units, probes, figures);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_console_latency: %s\n", error.what());
    return false;
  }
}

void PrintText(const Figures& f) {
  std::printf("console link end to end, four simulated units on loopback\n");
  std::printf("latency over %d records, one at a time (microseconds):\n", kLatencyRecords);
  std::printf("  program  median %8.1f  p99 %8.1f\n", f.program.median, f.program.p99);
  std::printf("  floor    median %8.1f  p99 %8.1f\n", f.floor.median, f.floor.p99);
  std::printf("  ratio    median %8.2f  p99 %8.2f   (targets 1.2 and 3)\n",
              f.program.median / f.floor.median, f.program.p99 / f.floor.p99);
  std::printf(
      "%d records at full speed into four units: %.2f s (%.0f records/s), %d channels"
      " differ from the console\n",
      kFloodRecords, f.floodSeconds, kFloodRecords / f.floodSeconds, f.channelsOff);
}

void PrintTable(const Figures& f) {
  std::printf("| console latency median (us) | %.1f | %.1f | %.2f | <= 1.2 |\n", f.program.median,
              f.floor.median, f.program.median / f.floor.median);
  std::printf("| console latency p99 (us) | %.1f | %.1f | %.2f | <= 3 |\n", f.program.p99,
              f.floor.p99, f.program.p99 / f.floor.p99);
  std::printf("| 1,000,000 records into four units: channels off | %d | | | 0 |\n", f.channelsOff);
  std::printf(
      "| 1,000,000 records into four units: time to the last line (s) | %.2f | | | <= 3 s (today "
      "9.5 s) |\n",
      f.floodSeconds);
}

void PrintSceneText(const SceneFigures& f) {
  std::printf("scene recall, %d records in one write, to the last line at four units (us):\n",
              kSceneRecords);
  for (const auto& [name, times] : {std::pair{"idle", &f.idle}, std::pair{"loaded", &f.loaded}}) {
    std::printf("  %-6s program median %8.1f p99 %8.1f  floor median %8.1f p99 %8.1f\n", name,
                times->program.median, times->program.p99, times->floor.median, times->floor.p99);
  }
}

void PrintSceneTable(const SceneFigures& f) {
  for (const auto& [suffix, times] :
       {std::pair{"", &f.idle}, std::pair{", every core busy", &f.loaded}}) {
    std::printf(
        "| scene recall to the last line at four units, median (us)%s | %.1f | %.1f | %.2f | <= 2 "
        "(today 2.3 to 7.8, loaded) |\n",
        suffix, times->program.median, times->floor.median,
        times->program.median / times->floor.median);
    std::printf(
        "| scene recall to the last line at four units, p99 (us)%s | %.1f | %.1f | %.2f | - |\n",
        suffix, times->program.p99, times->floor.p99, times->program.p99 / times->floor.p99);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = std::find_if(argv + 1, argv + argc, [](const char* argument) {
                       return std::strcmp(argument, "--table") == 0;
                     }) != argv + argc;
  const bool programOnly = bench::ProgramNamed(argc, argv);
  // Before any thread: a network of its own, so that no other program's loopback units meet
  // these, with a host address for the program started as a process, which joins it.
  if (testsupport::EnterPrivateNetwork()) {
    std::system(
        "ip link add vlatency0 type veth peer name vlatency1 >/dev/null 2>&1 && "
        "ip addr add 10.77.0.1/24 dev vlatency0 && ip link set vlatency0 up && "
        "ip link set vlatency1 up");
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);

  Figures figures;
  if (!programOnly && !MeasureInProcess(figures)) return 1;
  SceneFigures scene;
  const bool recalled = MeasureSceneRecall(bench::ProgramPath(argc, argv), scene);
  if (table) {
    if (!programOnly) PrintTable(figures);
    if (recalled) PrintSceneTable(scene);
  } else {
    if (!programOnly) PrintText(figures);
    if (recalled) PrintSceneText(scene);
  }
  return recalled && (programOnly || figures.channelsOff == 0) ? 0 : 1;
}
