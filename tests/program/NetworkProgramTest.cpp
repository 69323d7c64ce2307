/*
 * Runs the program as a separate process and changes the network around it: an address that comes
 * late, a console port that is held, slot texts that are no address. Settings are stored before
 * the process starts, and the tests then follow its standard error, since they cannot look inside
 * it. After Terminate the settings are read back where it matters that a value was kept. The
 * fixture works in the test's own network namespace, while the SET PORT test builds one through
 * NetnsRig and drives the program by commands on standard input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

struct Mode {
  const char* name;
  QStringList arguments;
  bool withoutDisplay;
};

const Mode kWindow = {"window", {}, false};
const Mode kHeadless = {"headless", {"--headless"}, true};

// The program as a process in the test's own network, whose only interface is loopback until a
// cable gives it an address.
class NetworkProgram : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test's body from running. MyIp is stored while the cable's
  // address does not exist yet, so a test can let that address appear later.
  void SetUp() override {
    if (getuid() != 0 || !testsupport::InPrivateNetwork())
      GTEST_SKIP() << "needs root and a network namespace of the test's own";
    vorenta.configHome.StoreInteger("PORT", consolePort);
    vorenta.configHome.StoreInteger("Savestart", 0);
    vorenta.configHome.StoreString("MyIp", faulttest::UnitCable::LocalAddress());
  }
  void Start(const Mode& mode) {
    vorenta.withoutDisplay = mode.withoutDisplay;
    vorenta.Start("Vorenta", mode.arguments);
  }
  // Building the cable object is what brings the address up. The ASSERT leaves this helper alone,
  // not the test that calls it.
  void PlugCable() {
    cable = std::make_unique<faulttest::UnitCable>();
    ASSERT_TRUE(cable->Usable()) << cable->Error();
  }
  bool WaitForLog(const QByteArray& text, int timeoutMs = 10000) {
    return vorenta.WaitForOutput(QProcess::StandardError, {text}, timeoutMs);
  }
  // The added newline ties the text to the end of a line, so an address ending in .1 is not
  // counted where the log has .12.
  int CountLog(const QByteArray& text) const {
    return static_cast<int>(vorenta.Errors().count(text + "\n"));
  }
  // Just the last 3000 bytes, to keep failure messages readable.
  std::string Errors() const { return vorenta.Errors().right(3000).toStdString(); }

  const int consolePort = testsupport::FreeTcpPort();
  // Members are destroyed in reverse order, so the process goes before the cable whose address it
  // uses.
  std::unique_ptr<faulttest::UnitCable> cable;
  VorentaProcess vorenta;
};

// The stage PC's network comes up after the service: the address is chosen as it comes and the
// unit is served without a restart.
TEST_F(NetworkProgram, ANetworkThatComesFiveSecondsLateStartsTheUnits) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  tiosim::SimulatedUnit unit(options);
  // The unit listens from the start, so the missing host address is the one thing that holds the
  // program back.
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  vorenta.configHome.StoreString("TIO_IP_0", options.address);
  QElapsedTimer sinceStart;
  sinceStart.start();
  Start(kHeadless);
  ASSERT_TRUE(WaitForLog("No valid IP address found. Please check your network settings."))
      << Errors();
  // Waits out the rest of five seconds from the start: if the log line came after 400 ms, this
  // pumps for 4600 ms.
  testsupport::Pump(static_cast<int>(5000 - sinceStart.elapsed()));
  EXPECT_FALSE(vorenta.Errors().contains("Starting TIO 1")) << Errors();
  PlugCable();
  QElapsedTimer sincePlugged;
  sincePlugged.start();
  // The limit runs from the plugging in and covers choosing the address, connecting and getting
  // the unit's description.
  ASSERT_TRUE(WaitForLog("Tio-Id: 1 ", 3000)) << Errors();
  EXPECT_LT(sincePlugged.elapsed(), 3000);
  EXPECT_EQ(CountLog("Local IP address 10.200.0.1 found; starting the TIOs"), 1) << Errors();
  EXPECT_EQ(CountLog(QString("Server start: 10.200.0.1:%1").arg(consolePort).toUtf8()), 1)
      << Errors();
  EXPECT_EQ(CountLog("Starting TIO 1 " + QByteArray::fromStdString(options.address)), 1);
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
}

// Another program holds the console port as the service starts and lets it go: the console
// reaches the bridge within one retry, in both modes.
TEST_F(NetworkProgram, APortHeldAtStartAndFreedLaterListensWithinSixSeconds) {
  // With the cable in place from the start, the held port is the only obstacle.
  PlugCable();
  for (const Mode& mode : {kWindow, kHeadless}) {
    SCOPED_TRACE(mode.name);
    // The port must be taken before the program starts, or the program would open it first.
    const int holder = testsupport::HoldTcpPort(consolePort);
    ASSERT_GE(holder, 0);
    Start(mode);
    const QByteArray outage =
        QString("Console port %1 could not be opened: ").arg(consolePort).toUtf8();
    ASSERT_TRUE(WaitForLog(outage)) << Errors();
    close(holder);
    QElapsedTimer sinceFreed;
    sinceFreed.start();
    const QByteArray started = QString("Server start: 10.200.0.1:%1").arg(consolePort).toUtf8();
    ASSERT_TRUE(WaitForLog(started, 6000)) << Errors();
    sacsend::Client console;
    console.Connect("127.0.0.1", consolePort);
    EXPECT_TRUE(WaitForLog("Client: 127.0.0.1 connected")) << Errors();
    EXPECT_LT(sinceFreed.elapsed(), 6000);
    // The outage text is a prefix with the reason after it, so it is counted directly; CountLog
    // would want a newline right behind it. One match means that failed retries are not logged
    // again.
    EXPECT_EQ(vorenta.Errors().count(outage), 1) << Errors();
    console.Close();
    // The program has to be gone before the next mode, whose first step is to hold the same port.
    ASSERT_TRUE(vorenta.Terminate());
    EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
  }
}

// Slot texts from the settings file that cannot be a unit: said once, never tried, kept.
TEST_F(NetworkProgram, SlotTextsThatAreNoIPv4AddressAreSaidOnceAndKept) {
  PlugCable();
  // Four ways to miss an IPv4 address: a number above 255, a host name, a leading space and an
  // added port.
  vorenta.configHome.StoreString("TIO_IP_0", "127.0.0.256");
  vorenta.configHome.StoreString("TIO_IP_1", "localhost");
  vorenta.configHome.StoreString("TIO_IP_2", " 127.0.0.1");
  vorenta.configHome.StoreString("TIO_IP_3", "127.0.0.1:49280");
  Start(kHeadless);
  ASSERT_TRUE(WaitForLog("TIO 4: '127.0.0.1:49280' is not an IPv4 address")) << Errors();
  // Time for a repeated message or a connection attempt to show before the counts below.
  testsupport::Pump(2500);
  vorenta.WaitForOutput(QProcess::StandardError, {}, 0);
  EXPECT_EQ(CountLog("TIO 1: '127.0.0.256' is not an IPv4 address"), 1) << Errors();
  EXPECT_EQ(CountLog("TIO 2: 'localhost' is not an IPv4 address"), 1) << Errors();
  EXPECT_EQ(CountLog("TIO 3: ' 127.0.0.1' is not an IPv4 address"), 1) << Errors();
  EXPECT_FALSE(vorenta.Errors().contains("!-- PROBLEM")) << Errors();
  EXPECT_FALSE(vorenta.Errors().contains("Starting TIO")) << Errors();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_1"), "localhost");
  // The leading space is still there after the exit, so the text was neither trimmed nor replaced.
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_2"), " 127.0.0.1");
}

// "SET PORT" to a port another program holds, clicked in the program's window inside a namespace
// of the test's own: the connected console stays, and the file keeps the old port.
TEST(SetPortProgram, APortThatIsTakenKeepsTheConsoleConnectedAndTheFileItsPort) {
  // Declared outside the try block so that the namespace lasts for the whole test.
  std::unique_ptr<testsupport::NetnsRig> rig;
  try {
    rig = std::make_unique<testsupport::NetnsRig>();
  } catch (const testsupport::NetnsUnavailable& unavailable) {
    GTEST_SKIP() << unavailable.what();
  }
  const std::string host = rig->AddNode();
  rig->Connect(host, rig->AddNetwork(), "10.79.0.1/24");
  // Fixed numbers will do because a network namespace has its own ports, apart from those in use
  // on the host.
  const int consolePort = 27659;
  const int takenPort = 27660;
  int holder = -1;
  sacsend::Client console;
  VorentaProcess vorenta;
  vorenta.configHome.StoreInteger("PORT", consolePort);
  vorenta.configHome.StoreInteger("Savestart", 0);
  {
    // A socket stays in the namespace it was created in, so the port remains held there after this
    // scope ends. The console's connection below relies on the same rule.
    testsupport::ScopedNetns inHost(host);
    holder = testsupport::HoldTcpPort(takenPort);
  }
  ASSERT_GE(holder, 0);
  // "ip netns exec" puts the process inside the namespace; vorenta-driven prints "ready" and then
  // takes commands such as "port 27660" on standard input.
  vorenta.Start(
      QStandardPaths::findExecutable("ip"),
      {"netns", "exec", QString::fromStdString(host), VORENTA_BINARY_DIR "/vorenta-driven"});
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardOutput, {"ready\n"}));
  ASSERT_TRUE(vorenta.WaitForOutput(
      QProcess::StandardError, {QString("Server start: 10.79.0.1:%1").arg(consolePort).toUtf8()}))
      << vorenta.Errors().toStdString();
  {
    testsupport::ScopedNetns inHost(host);
    console.Connect("127.0.0.1", consolePort);
  }
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"Client: 127.0.0.1 connected"}));
  vorenta.Write(QString("port %1\n").arg(takenPort).toUtf8());
  const QByteArray failed =
      QString("Cannot listen on port %1: Address already in use\n").arg(takenPort).toUtf8();
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardOutput, {failed}))
      << vorenta.Output().toStdString();
  // The confirmation question comes first and the failure follows it, so the change was agreed to
  // and failed at the listening step.
  EXPECT_TRUE(vorenta.Output().contains(
      "port: All Connections will disconnect!\r\n\r\nSure to change the port? | " + failed));
  // The last two words are the channel and its gain: channel 3 gets 57, which is read back as
  // Werte 3 below.
  const std::uint32_t gain[] = {50000, 8, 3, 57};
  ASSERT_TRUE(console.Send(gain, 4));
  console.Close();
  // The program must have seen the goodbye before it is terminated, so that the gain sent ahead of
  // it is in the bank when the settings are saved.
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardError, {"Client 127.0.0.1 disconnected"}));
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << vorenta.Errors().toStdString();
  EXPECT_EQ(vorenta.Errors().count("Client 127.0.0.1 disconnected"), 1) << "only at its goodbye";
  EXPECT_FALSE(vorenta.Errors().contains("Stop Server"));
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 3"), 57) << "the console was still heard";
  EXPECT_EQ(vorenta.configHome.StoredInteger("PORT"), consolePort);
  close(holder);
}

}  // namespace
