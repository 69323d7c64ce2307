// The program under a flood of discovery replies: the program runs as a process of its own in a
// network namespace, with 1,024 descriptors as a normal session has, a unit in slot 1 and a
// console; a scan then gets 3,000 replies naming 3,000 addresses from eleven hosts within 2 s,
// each from an address of its own and every other one naming another address than its sender's.
// Prints rows of the figures table (see run-all.sh): the program's peak descriptors, threads and
// resident memory during the flood against the same figures before the scan, and how long the
// window takes to answer during the flood against before it. Needs root for the namespaces.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "bench/EventLoopWait.h"
#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "stagebox/DiscoveryDatagram.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/ReplyFlood.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/DiscoveryResponder.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using testsupport::ScopedNetns;

// Spread over the 2,000 ms given to the flood, 3,000 replies come to 1.5 per millisecond, and
// eleven senders carry about 273 each on average.
constexpr int kReplies = 3000;
constexpr int kSenders = 11;
constexpr char kHostAddress[] = "10.78.0.1";
constexpr char kSlotUnit[] = "10.78.0.11";
const QString kDriver = VORENTA_BINARY_DIR "/vorenta-driven";

// One table row of five cells; callers put "-" or an empty string in a cell that has no figure, so
// the column count stays the same.
void Row(const std::string& figure, const std::string& value, const std::string& floor,
         const std::string& ratio, const std::string& target) {
  std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), floor.c_str(),
              ratio.c_str(), target.c_str());
  // Flushed per row, because stdout is fully buffered when it goes to a pipe or file and a later
  // abort would lose the finished rows.
  std::fflush(stdout);
}

// The format must consume exactly one double. The result is cut at 63 characters, which is ample
// for a number with its unit.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A floor of zero or below gives "-" instead of a division, which also covers the -1 that
// MenuAnswerMs returns when no answer came.
std::string Ratio(double value, double floor) {
  return floor > 0 ? Format("%.2f", value / floor) : "-";
}

std::vector<std::uint8_t> FloodReply(const std::string& address, int i) {
  const std::string named =
      i % 2 == 1 ? "10.78." + std::to_string(100 + i / 250) + "." + std::to_string(1 + i % 250)
                 : address;
  // The last two bytes of the hardware address hold i, so each reply looks like a device of its
  // own: 2999 is 0x0BB7 and gives 0x0B, 0xB7. The leading 0x02 marks the address as locally
  // administered.
  return BuildDiscoveryReply({named,
                              {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i & 0xFF)},
                              "Yamaha",
                              "Tio1608-D",
                              "#" + std::to_string(i)});
}

// The driven window as a process, its output gathered as it is waited for.
class Program {
 public:
  explicit Program(const std::string& networkNamespace) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    // Both ip and prlimit replace themselves with the command they are given, so the process id
    // stays that of the driven program. Pid() and Terminate() depend on this.
    process.start(QStandardPaths::findExecutable("ip"),
                  {"netns", "exec", QString::fromStdString(networkNamespace), "prlimit",
                   "--nofile=1024", kDriver});
  }
  // Covers the early returns of FloodFigures: a program still running is killed and reaped here,
  // before the directory and the network it uses are destroyed.
  ~Program() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(5000);
  }
  // Searches everything gathered since the start, on both channels, so a text that was printed
  // earlier matches at once.
  bool WaitFor(const QByteArray& text, int limitMs = 10000) {
    return bench::RunEventsUntil(
        [&] {
          output += process.readAllStandardOutput();
          errors += process.readAllStandardError();
          return output.contains(text) || errors.contains(text);
        },
        limitMs);
  }
  // The time until the window has answered "menu"; -1 when it did not within 10 s.
  double MenuAnswerMs() {
    // The output is never cleared, so an answer is recognised by the count rising above its value
    // before the request, not by the text being present.
    const qsizetype before = output.count("menu TIO 1");
    QElapsedTimer clock;
    clock.start();
    process.write("menu\n");
    const bool answered = bench::RunEventsUntil(
        [&] {
          output += process.readAllStandardOutput();
          return output.count("menu TIO 1") > before;
        },
        10000);
    return answered ? clock.nsecsElapsed() / 1e6 : -1;
  }
  void Write(const QByteArray& bytes) { process.write(bytes); }
  long Pid() const { return static_cast<long>(process.processId()); }
  bool Terminate() {
    process.terminate();
    return process.waitForFinished(20000) && process.exitCode() == 0;
  }
  const QByteArray& Errors() const { return errors; }

 private:
  QProcess process;
  QByteArray output;
  QByteArray errors;
};

// Must run before the program starts and after XDG_CONFIG_HOME is set. The key counts slots from
// 0, so TIO_IP_0 is the unit the program reports as 1.
void StoreSettings(int consolePort) {
  platform::RegistryKey key;
  key.OpenKey(kSettingsKey, true);
  key.WriteInteger("PORT", consolePort);
  key.WriteInteger("Savestart", 0);
  key.WriteString("TIO_IP_0", kSlotUnit);
  key.CloseKey();
}

// Keeps a row in the table with the reason in place of the value; main still returns 0 afterwards.
void Skip(const std::string& why) {
  Row("discovery flood, 3,000 replies in 2 s", "skipped: " + why, "", "", "");
}

void FloodFigures() {
  if (!QFileInfo::exists(kDriver)) return Skip("vorenta-driven is not built (BUILD_TESTING=OFF)");
  std::unique_ptr<testsupport::NetnsRig> rig;
  try {
    rig = std::make_unique<testsupport::NetnsRig>();
  } catch (const testsupport::NetnsUnavailable& unavailable) {
    return Skip(unavailable.what());
  }
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  // With a /16 prefix every address the replies name is on the same link as the host, so reaching
  // one needs no route.
  rig->Connect(host, network, std::string(kHostAddress) + "/16");
  const std::string unitNode = rig->AddNode();
  rig->Connect(unitNode, network, std::string(kSlotUnit) + "/16");
  // Declared outside the block below so that they outlive it, yet constructed inside it: a socket
  // stays in the network namespace in which it was opened.
  std::optional<tiosim::SimulatedUnit> unit;
  std::optional<tiosim::DiscoveryResponder> responder;
  {
    ScopedNetns inUnit(unitNode);
    tiosim::Options options;
    options.address = kSlotUnit;
    unit.emplace(options);
    if (!unit->Start()) return Skip("the slot's unit: " + unit->LastError());
    responder.emplace(DiscoveryIdentity{
        kSlotUnit, {0x00, 0xA0, 0xDE, 0x10, 0x20, 1}, "Yamaha", "Tio1608-D", std::nullopt});
    responder->Start();
  }
  // Only prepared here; sending begins with Start(), once the figures before the scan have been
  // taken.
  testsupport::ReplyFlood flood(*rig, network, 78, kReplies, kSenders, FloodReply, kHostAddress,
                                std::chrono::milliseconds(2000));
  QTemporaryDir configHome;
  // Set before Program copies the environment, so that the child gets the same directory.
  // configHome is declared ahead of program and is therefore removed after it.
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  const int consolePort = testsupport::FreeTcpPort();
  StoreSettings(consolePort);

  Program program(host);
  if (!program.WaitFor("Tio-Id: 1  ")) return Skip("the slot's unit was not ready");
  sacsend::Client console;
  {
    ScopedNetns inHost(host);
    console.Connect("127.0.0.1", consolePort);
  }
  program.WaitFor("Client: 127.0.0.1 connected");
  // Lets the console's connection settle, so that its cost belongs to the floor and not to the
  // flood.
  bench::RunEventsFor(500);
  const testsupport::ProcessFigures before = testsupport::ReadProcessFigures(program.Pid());
  const double answerBefore = program.MenuAnswerMs();

  program.Write("scan\n");
  program.WaitFor("scanning");
  // Holds the flood back until the unit counts a second connection beside the slot's, or for 5 s
  // at most; the result is not checked.
  bench::RunEventsUntil([&] { return unit->ConnectionCount() == 2; }, 5000);
  flood.Start();
  // Starting from the floor, a peak can't come out below the figures before the scan.
  testsupport::ProcessFigures peaks = before;
  double answerDuring = 0;
  QElapsedTimer sampling;
  sampling.start();
  // Sampling goes on for 2 s after the flood's own 2 s, to catch descriptors and threads that pile
  // up late. The menu is asked only in the first half, while replies are being sent.
  while (sampling.elapsed() < 4000) {
    testsupport::KeepPeaks(peaks, testsupport::ReadProcessFigures(program.Pid()));
    if (sampling.elapsed() < 2000) answerDuring = std::max(answerDuring, program.MenuAnswerMs());
    bench::RunEventsFor(10);
  }
  flood.Wait();
  const std::string figure = "discovery flood, 3,000 replies in 2 s: ";
  Row(figure + "peak descriptors (floor: before the scan)", std::to_string(peaks.descriptors),
      std::to_string(before.descriptors), Ratio(peaks.descriptors, before.descriptors),
      "< 1024 (today all 1,024)");
  Row(figure + "peak threads (Qt's own pool apart: " + std::to_string(peaks.threads) + " in all)",
      std::to_string(peaks.programThreads), std::to_string(before.programThreads),
      Ratio(peaks.programThreads, before.programThreads), "<= floor + 5 (today 1,596)");
  Row(figure + "peak resident memory", Format("%.1f MB", peaks.peakResidentKb / 1024.0),
      Format("%.1f MB", before.peakResidentKb / 1024.0),
      Ratio(peaks.peakResidentKb, before.peakResidentKb), "< 80 MB (today 132 MB)");
  Row(figure + "window's slowest answer to its menu", Format("%.1f ms", answerDuring),
      Format("%.1f ms", answerBefore), Ratio(answerDuring, answerBefore), "<= 100 ms");
  // The program ends before its unit does, so it doesn't have to handle a lost unit while shutting
  // down.
  console.Close();
  program.Terminate();
  responder->Stop();
  unit->Stop();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FloodFigures();
  return 0;
}
