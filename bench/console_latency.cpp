// The console link end to end: the whole program with four simulated units on loopback and a
// console streaming into its console port.
//  - latency from a gain record written to the console socket to its "set" line at the unit,
//    one record at a time, beside a minimal forwarder (16 bytes in, one line out) measured in
//    the same run on the same kind of sockets and reader: the floor;
//  - 1,000,000 records at full speed into four units, then how many channels differ from the
//    console's last values.
// With --table it prints rows of the figures table (see run-all.sh).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/EventLoopWait.h"
#include "console/ConsoleStream.h"
#include "controller/SettingsStore.h"
#include "controller/SlotStatus.h"
#include "platform/RegistryKey.h"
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
  static bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = recv(fd, data + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  int listenFd_ = -1;
  int unitFd_ = -1;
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

void PrintText(const Figures& f) {
  std::printf("console link end to end, four simulated units on loopback\n");
  std::printf("latency over %d records, one at a time (microseconds):\n", kLatencyRecords);
  std::printf("  program  median %8.1f  p99 %8.1f\n", f.program.median, f.program.p99);
  std::printf("  floor    median %8.1f  p99 %8.1f\n", f.floor.median, f.floor.p99);
  std::printf("  ratio    median %8.2f  p99 %8.2f   (targets 1.5 and 3)\n",
              f.program.median / f.floor.median, f.program.p99 / f.floor.p99);
  std::printf(
      "%d records at full speed into four units: %.2f s (%.0f records/s), %d channels"
      " differ from the console\n",
      kFloodRecords, f.floodSeconds, kFloodRecords / f.floodSeconds, f.channelsOff);
}

void PrintTable(const Figures& f) {
  std::printf("| console latency median (us) | %.1f | %.1f | %.2f | <= 1.5 |\n", f.program.median,
              f.floor.median, f.program.median / f.floor.median);
  std::printf("| console latency p99 (us) | %.1f | %.1f | %.2f | <= 3 |\n", f.program.p99,
              f.floor.p99, f.program.p99 / f.floor.p99);
  std::printf("| 1,000,000 records into four units: channels off | %d | | | 0 |\n", f.channelsOff);
  std::printf(
      "| 1,000,000 records into four units: time to the last line (s) | %.2f | | | <= 3 s (today "
      "9.5 s) |\n",
      f.floodSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = argc > 1 && std::strcmp(argv[1], "--table") == 0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);

  std::vector<std::string> addresses;
  std::vector<std::unique_ptr<LineProbe>> probes;
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  for (int s = 0; s <= kUnits; ++s) {
    addresses.push_back("127.0.11." + std::to_string(2 + s));
    probes.push_back(std::make_unique<LineProbe>());
    units.push_back(StartUnit(addresses.back(), *probes.back()));
    if (!units.back()) return 1;
  }
  // The last unit is the floor's.
  Forwarder forwarder;
  if (!forwarder.Start(addresses[kUnits])) {
    std::fprintf(stderr, "bench_console_latency: the forwarder cannot start\n");
    return 1;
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
              units[s]->LineCount() < 9 + 8 + 48)
            return false;
        return true;
      },
      10000);
  if (!ready) {
    std::fprintf(stderr, "bench_console_latency: the units did not become ready\n");
    return 1;
  }

  Figures figures;
  try {
    sacsend::Client programConsole, floorConsole;
    programConsole.Connect("127.0.0.1", consolePort);
    floorConsole.Connect("127.0.0.1", forwarder.Port());
    if (!bench::RunEventsUntil(
            [&] { return window->LogLines().contains("Client: 127.0.0.1 connected"); }, kWaitMs) ||
        !MeasureLatency(programConsole, *probes[0], floorConsole, *probes[kUnits], figures) ||
        !MeasureFlood(window->Core(), programConsole, units, probes, figures))
      return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_console_latency: %s\n", error.what());
    return 1;
  }
  window.reset();
  if (table) {
    PrintTable(figures);
  } else {
    PrintText(figures);
  }
  return figures.channelsOff == 0 ? 0 : 1;
}
