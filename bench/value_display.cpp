// What the value grid costs under a console that sends at full speed: the program's window in
// this process, shown, with "Update Value Display" on and then off; a console streams a million
// records of every kind into its console port, again and again for a few seconds. Measured:
// records per second from the first byte sent until the bank holds the console's last values
// (the console path), and how often the grid repainted meanwhile. No unit is connected, so that the
// console path is as short as it gets and the display's share of it shows.

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/EventLoopWait.h"
#include "console/ConsoleStream.h"
#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "platform/widgets/PaintBox.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "window/MainWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 1000000;
constexpr double kStreamSeconds = 3;
constexpr int kWaitMs = 120000;

struct Run {
  double records = 0;
  double seconds = 0;
  int repaints = 0;
  bool complete = false;
};

void StoreSettings(int consolePort, bool showValues) {
  platform::RegistryKey key;
  key.OpenKey(kSettingsKey, true);
  key.WriteInteger("PORT", consolePort);
  key.WriteInteger("Savestart", 0);
  key.WriteBool("UpdateValueDisplay", showValues);
  key.CloseKey();
}

struct ChannelWant {
  int gain = 0;
  bool phantom = false;
  bool pad = false;
};

std::vector<ChannelWant> LastValues(const sacsend::Words& words, const Bridge& bridge) {
  std::vector<ChannelWant> want(controller::kBankChannels);
  for (int n = 0; n < controller::kBankChannels; ++n)
    want[n] = {bridge.Gain(n), bridge.Phantom(n), bridge.Pad(n)};
  for (std::size_t i = 0; i + 3 < words.size(); i += 4) {
    ChannelWant& c = want[words[i + 2]];
    if (words[i] == consoleword::kGainRecord) c.gain = static_cast<int>(words[i + 3] % 256);
    if (words[i] == consoleword::kPhantomRecord) c.phantom = words[i + 3] != 0;
    if (words[i] == consoleword::kPadRecord) c.pad = words[i + 3] != 0;
  }
  return want;
}

bool BankHolds(const Bridge& bridge, const std::vector<ChannelWant>& want) {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    if (bridge.Gain(n) != want[n].gain || bridge.Phantom(n) != want[n].phantom ||
        bridge.Pad(n) != want[n].pad)
      return false;
  }
  return true;
}

Run Stream(bool showValues) {
  Run run;
  const int consolePort = testsupport::FreeTcpPort();
  StoreSettings(consolePort, showValues);
  BridgeEnvironment environment;
  environment.hostAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
  auto window = std::make_unique<MainWindow>(environment);
  window->show();
  auto* grid = window->findChild<platform::PaintBox*>(QStringLiteral("valueGrid"));
  bench::RunEventsFor(200);
  const platform::PaintBox::PaintHandler paint = grid->OnPaintBuffer;
  grid->OnPaintBuffer = [&run, paint](platform::PaintBox& box) {
    ++run.repaints;
    paint(box);
  };

  sacsend::GeneratorOptions options;
  options.records = kRecords;
  options.kind = sacsend::Kind::Random;
  options.seed = 23;
  const sacsend::Words words = sacsend::GenerateRecords(options);
  const std::vector<ChannelWant> want = LastValues(words, window->Core());
  try {
    sacsend::Client console;
    console.Connect("127.0.0.1", consolePort);
    if (!bench::RunEventsUntil(
            [&] { return window->LogLines().contains("Client: 127.0.0.1 connected"); }, 5000))
      return run;
    const auto start = Clock::now();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      do {
        if (!sacsend::SendWords(console, words, sacsend::Pace{0, 120}).complete) break;
        run.records += kRecords;
      } while (std::chrono::duration<double>(Clock::now() - start).count() < kStreamSeconds);
      sent = true;
    });
    run.complete =
        bench::RunEventsUntil([&] { return sent && BankHolds(window->Core(), want); }, kWaitMs) &&
        run.records > 0;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sender.join();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_value_display: %s\n", error.what());
  }
  grid->OnPaintBuffer = paint;
  return run;
}

void PrintRows(const char* state, const Run& run) {
  std::printf(
      "| value display %s: console records into the bank, records per second | %.2f M | | | - "
      "|\n",
      state, run.records / run.seconds / 1e6);
  std::printf(
      "| value display %s: grid repaints per second under a full-speed console | %.1f | | | <= "
      "62.5 |\n",
      state, run.repaints / run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::EnterPrivateNetwork();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
  QApplication app(argc, argv);
  const Run on = Stream(true);
  const Run off = Stream(false);
  if (!on.complete || !off.complete) {
    std::fprintf(stderr, "bench_value_display: the bank never held the console's last values\n");
    return 1;
  }
  PrintRows("on", on);
  PrintRows("off", off);
  return 0;
}
