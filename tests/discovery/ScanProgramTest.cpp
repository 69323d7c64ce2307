/*
 * Runs the whole program with its real discovery socket in a network namespace and checks what a
 * scan finds, connects, logs and leaves alone. Units are added first, each in its own namespace;
 * StartProgramIn then moves the test thread into the host's namespace, where it stays until
 * TearDown. A scan clears the log, closes the unit connections and probes, and the replies fill
 * the unit table and bring the connections back. The listening window is made too long to run out,
 * so a test that needs the mapping report ends it by hand.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/SlotStatus.h"
#include "platform/UdpDiscovery.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/support/Command.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/TioLines.h"
#include "tests/support/UdpTestSocket.h"
#include "tests/support/Wait.h"
#include "tests/support/program/ProgramFixture.h"
#include "tools/tiosim/DiscoveryResponder.h"
#include "tools/tiosim/SimulatedUnit.h"

using testsupport::NetnsRig;
using testsupport::ScopedNetns;
using testsupport::WaitUntil;

namespace {

// The time in the header changes with each run, so the patterns fix only the text around it.
const QRegularExpression kScanLine(R"(^\*\*\* Start Tio Scanning \S.* \*\*\*$)");
const QRegularExpression kMappingHeader(R"(^\*\*\* Current Mapping \S.* \*\*\*$)");
// A scan window no test outlasts: it ends when the test ends it.
constexpr int kEndlessScanMs = 600000;

// How often the nine start-up lines arrived, each time as one block in order.
int StartLineBlocks(const std::vector<std::string>& lines) {
  int blocks = 0;
  // The sum is compared rather than a difference, since subtracting from a shorter list's unsigned
  // size would wrap around. Eight lines give 0 blocks; two connections of nine lines each give 2,
  // whatever was sent between them.
  for (std::size_t i = 0; i + testsupport::kTioStartLines.size() <= lines.size(); ++i) {
    if (std::equal(testsupport::kTioStartLines.begin(), testsupport::kTioStartLines.end(),
                   lines.begin() + i))
      ++blocks;
  }
  return blocks;
}

using PortHolder = testsupport::TestSocket;

// A simulated unit in a namespace of its own: its control port 49280 and its discovery answers.
struct NamespacedUnit {
  std::string ip;
  std::unique_ptr<tiosim::SimulatedUnit> control;
  std::unique_ptr<tiosim::DiscoveryResponder> responder;
};

// The whole program, with the real discovery socket, in a namespace of its own: the test thread
// is the window's thread and stays inside it while the program runs, so every socket the program
// makes (the discovery socket at each scan, the unit connections) belongs to that namespace.
class ScanInNamespaces : public testsupport::ProgramFixture {
 protected:
  void SetUp() override {
    try {
      rig = std::make_unique<NetnsRig>();
    } catch (const testsupport::NetnsUnavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
    // A function rather than a socket: it is called for each scan, when the test thread is already
    // in the program's namespace, so the socket is made there.
    scanner = [] {
      return std::make_unique<platform::UdpDiscovery>(kDiscoveryPort, kDiscoveryGroup);
    };
  }

  void TearDown() override {
    // The program goes first, while its units still answer and the thread is still in its
    // namespace. Leaving that namespace comes last. After a skipped SetUp the list is empty and
    // the loop does nothing.
    Stop();
    for (NamespacedUnit& unit : units) {
      unit.responder->Stop();
      unit.control->Stop();
    }
    holder.reset();
    inHost.reset();
  }

  // Made before the test thread enters the program's namespace.
  NamespacedUnit& AddUnit(const std::string& network, const std::string& ip, std::uint8_t number) {
    const std::string node = rig->AddNode();
    rig->Connect(node, network, ip + "/24");
    ScopedNetns inUnit(node);
    // A deque keeps references to its elements valid when more are added at the end, so tests can
    // hold on to the returned unit.
    NamespacedUnit& unit = units.emplace_back();
    unit.ip = ip;
    tiosim::Options options;
    options.address = ip;
    options.port = 49280;
    unit.control = std::make_unique<tiosim::SimulatedUnit>(options);
    EXPECT_TRUE(unit.control->Start()) << unit.control->LastError();
    unit.responder = std::make_unique<tiosim::DiscoveryResponder>(DiscoveryIdentity{
        ip, {0x00, 0xA0, 0xDE, 0x10, 0x20, number}, "Yamaha", "Tio1608-D", std::nullopt});
    unit.responder->Start();
    return unit;
  }

  // Enters the program's namespace and starts the program there; the slots' start-up is over
  // when this returns, so that the log holds only what a scan writes.
  void StartProgramIn(const std::string& host, std::vector<std::string> hostAddresses) {
    // Has to come before Start, because sockets take the namespace of the thread that makes them.
    inHost.emplace(host);
    // Without this switch the program would start every channel at its fixed values; a value that
    // a test has stored itself is kept.
    if (!StoredInteger("Savestart")) StoreInteger("Savestart", 0);
    // With no delay the wait for the slots below is short.
    slotStartDelayMs = 0;
    scanListenMs = kEndlessScanMs;
    Start(std::move(hostAddresses));
    ASSERT_TRUE(WaitUntil([&] { return !bridge->SlotStartPending(); }));
  }

  bool AllUnitsConnectedTimes(int connections) {
    return WaitUntil([&] {
      for (const NamespacedUnit& unit : units) {
        // Counts start-up blocks rather than connections, so a unit passes only once it has been
        // sent all nine lines. With no units at all the answer is true.
        if (StartLineBlocks(unit.control->ReceivedLines()) < connections) return false;
      }
      return true;
    });
  }

  // The six lines of the mapping report, from its header on; empty when there is none.
  QStringList MappingReport() const {
    const QStringList log = Log();
    for (int i = 0; i < log.size(); ++i) {
      // Six lines are the header, one line for each of the four slots and the closing stars.
      if (kMappingHeader.match(log[i]).hasMatch()) return log.mid(i, 6);
    }
    return {};
  }

  std::unique_ptr<NetnsRig> rig;  // outlives everything made in its namespaces
  std::deque<NamespacedUnit> units;
  std::optional<PortHolder> holder;
  std::optional<ScopedNetns> inHost;
};

TEST_F(ScanInNamespaces, ShowTioListEntersAndConnectsThreeUnitsAndReportsTheMappingAfterwards) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  for (std::uint8_t n = 1; n <= 3; ++n) AddUnit(network, "10.77.0.1" + std::to_string(n), n);
  // The third unit belongs to slot 4 from the start, so it is connected before the scan and again
  // after it, while the other two belong to no slot.
  StoreString("TIO_IP_3", "10.77.0.13");
  StartProgramIn(host, {"10.77.0.1"});
  // The slot has to be served before the scan; otherwise its unit might get only one start-up
  // block and the count of 2 below would not be reached.
  ASSERT_TRUE(WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(3)); }));

  bridge->ScanForUnits();

  EXPECT_TRUE(bridge->ScanListening());
  ASSERT_FALSE(Log().isEmpty());
  EXPECT_TRUE(kScanLine.match(Log()[0]).hasMatch()) << Log()[0].toStdString();
  ASSERT_TRUE(AllUnitsConnectedTimes(1));
  EXPECT_TRUE(WaitUntil([&] { return StartLineBlocks(units[2].control->ReceivedLines()) == 2; }))
      << "the unit of slot 4 is connected again after the scan";
  for (const NamespacedUnit& unit : units) {
    const std::vector<std::string> lines = unit.control->ReceivedLines();
    // Only the first nine lines are compared, since the slot's unit receives a good deal more. The
    // wait above made sure that nine are there.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9),
              testsupport::kTioStartLines)
        << unit.ip;
    EXPECT_EQ(unit.responder->Answered(), 1) << unit.ip;
  }
  const UnitTable& table = bridge->Units();
  ASSERT_EQ(table.EntryCount(), 3);
  // The ids follow the order in which replies arrive, so the test asks only that each address has
  // one.
  for (const NamespacedUnit& unit : units) EXPECT_GE(table.IdOfAddress(unit.ip), 0) << unit.ip;
  EXPECT_TRUE(MappingReport().isEmpty()) << "the mapping came before the scan's end";

  // The window would last ten minutes, so this call is what ends it and writes the report.
  bridge->Guarded([this] { bridge->EndScanWindow(); });
  EXPECT_FALSE(bridge->ScanListening());
  const QStringList report = MappingReport();
  // Slot 4 covers channels 3 * 16 + 1 = 49 to 4 * 16 = 64. The id is looked up because the order
  // of the replies is not fixed.
  const QString slot4 =
      "TIO 4: 49 - 64: 10.77.0.13 " + QString::number(table.IdOfAddress("10.77.0.13"));
  // The header is dropped because it holds the time.
  EXPECT_EQ(report.mid(1), (QStringList{"TIO 1: 1 - 16: Not Mapped", "TIO 2: 17 - 32: Not Mapped",
                                        "TIO 3: 33 - 48: Not Mapped", slot4, "***"}));
}

TEST_F(ScanInNamespaces, ASecondScanWhileListeningEmptiesProbesAgainAndKeepsTheFirstEnd) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  for (std::uint8_t n = 1; n <= 3; ++n) AddUnit(network, "10.77.0.1" + std::to_string(n), n);
  StartProgramIn(host, {"10.77.0.1"});

  bridge->ScanForUnits();
  ASSERT_TRUE(AllUnitsConnectedTimes(1));
  // Lets the window run for a moment, so that the remaining time is clearly below its full length.
  testsupport::Pump(20);
  // A second scan that restarted the window would put this back to 600000 and fail the comparison
  // below.
  const int remaining = bridge->ScanWindowRemainingMs();
  bridge->ScanForUnits();

  // The one line is the second scan's own header; the first scan's lines have been cleared.
  EXPECT_EQ(Log().size(), 1) << "the second scan kept the log";
  EXPECT_LE(bridge->ScanWindowRemainingMs(), remaining) << "the second scan extended the listening";
  // Each unit's entry went with its connection and came back from the second answer.
  ASSERT_TRUE(AllUnitsConnectedTimes(2));
  for (const NamespacedUnit& unit : units) {
    // Two answers and two connections in all: one of each for either scan, with no extra retry.
    EXPECT_EQ(unit.responder->Answered(), 2) << unit.ip;
    EXPECT_EQ(unit.control->ConnectionCount(), 2) << unit.ip;
  }
  EXPECT_EQ(bridge->Units().EntryCount(), 3);

  bridge->Guarded([this] { bridge->EndScanWindow(); });
  EXPECT_FALSE(bridge->ScanListening());
  const QStringList log = Log();
  // Two scans share one window, so they end in one report.
  EXPECT_EQ(log.filter(kMappingHeader).size(), 1);
  // The test thread is still in the program's namespace, so this bind succeeds only if the scan's
  // socket has released the port.
  PortHolder afterwards(kDiscoveryPort);
  EXPECT_TRUE(afterwards.Bound()) << "still listening after the scan's end: " << afterwards.Error();
}

TEST_F(ScanInNamespaces, ChoosingTheAddressOfTheSecondNetworkFindsTheUnitThere) {
  const std::string first = rig->AddNetwork();
  const std::string second = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, first, "10.77.1.1/24");
  rig->Connect(host, second, "10.77.2.1/24");
  NamespacedUnit& unit = AddUnit(second, "10.77.2.11", 2);
  StartProgramIn(host, {"10.77.1.1", "10.77.2.1"});

  // The index counts from 0, so 1 is the second address. Choosing it starts the scan by itself;
  // the test does not call ScanForUnits.
  bridge->ChooseAddress(1);

  EXPECT_EQ(bridge->LocalAddress(), "10.77.2.1");
  ASSERT_TRUE(AllUnitsConnectedTimes(1)) << "the unit on the second network was not connected";
  // The only unit found gets the first id, 0.
  EXPECT_EQ(bridge->Units().IdOfAddress("10.77.2.11"), 0);
  EXPECT_EQ(unit.responder->Answered(), 1);
}

TEST_F(ScanInNamespaces, APortHeldByAnotherSocketShowsTheSystemsTextAndStartsNoScanEnd) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  NamespacedUnit& unit = AddUnit(network, "10.77.0.11", 1);
  {
    ScopedNetns inProgramsNamespace(host);
    // The port is taken in the program's own namespace, before it starts; a holder elsewhere would
    // not stand in its way.
    holder.emplace(kDiscoveryPort);
  }
  ASSERT_TRUE(holder->Bound()) << holder->Error();
  StartProgramIn(host, {"10.77.0.1"});

  bridge->ScanForUnits();

  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  const QString text = dialogs.messagesShown[0].text;
  EXPECT_TRUE(text.contains(std::strerror(EADDRINUSE))) << text.toStdString();
  EXPECT_FALSE(bridge->ScanListening());
  const QStringList log = Log();
  // The log holds the scan's header and then the same text as the message box, and nothing about a
  // mapping.
  ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
  EXPECT_TRUE(kScanLine.match(log[0]).hasMatch());
  EXPECT_EQ(log[1], text);
  // Gives a probe time to reach the unit, so that the 0 below means that none was sent.
  testsupport::Pump(200);
  EXPECT_EQ(unit.responder->Answered(), 0);
}

TEST_F(ScanInNamespaces, TheTioSimCommandAnswersAScanWithTheIdentityItWasGiven) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  const std::string node = rig->AddNode();
  rig->Connect(node, network, "10.77.0.21/24");
  testsupport::BackgroundCommand sim(
      {"ip", "netns", "exec", node, VORENTA_BINARY_DIR "/tio-sim", "--address", "10.77.0.21",
       "--name", "stage-left", "--discovery", "--mac", "00:a0:de:ab:cd:ef", "--manufacturer",
       "Yamaha", "--discovery-name", "Tio1608-D", "--second-name", "#7"});
  // The scan sends its probe once, so the command has to be listening before it starts.
  ASSERT_TRUE(sim.WaitForOutput("answering discovery", 5000)) << sim.Output();
  StartProgramIn(host, {"10.77.0.1"});

  bridge->ScanForUnits();

  // This line joins both sources: the names come from the discovery reply, while "stage-left" is
  // the name the unit gives when it is asked over its control connection.
  ASSERT_TRUE(WaitUntil([&] {
    return Log().contains(
        "Found unit 10.77.0.21 - Tio1608-D - Tio1608-D #7 - stage-left - SIM-0001 - Inputs: 16 - "
        "Outputs: 8");
  })) << "the simulated unit was not found and asked who it is";
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(bridge->Units().Entry(0), nullptr);
  const UnitEntry entry = *bridge->Units().Entry(0);
  EXPECT_EQ(entry.identity.ip, "10.77.0.21");
  // The MAC was given in lower case and is entered in upper case.
  EXPECT_EQ(entry.identity.mac, "00:A0:DE:AB:CD:EF");
  EXPECT_EQ(entry.identity.manufacturer, "Yamaha");
  // The two discovery names are joined with a space.
  EXPECT_EQ(entry.identity.name, "Tio1608-D #7");
  EXPECT_EQ(entry.settings.deviceName, "stage-left");
  EXPECT_TRUE(sim.Terminate()) << "tio-sim did not end cleanly on SIGTERM";
}

TEST_F(ScanInNamespaces, AFoundUnitOfNoSlotIsAskedWhoItIsLoggedOnceAndLetGo) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  NamespacedUnit& slotUnit = AddUnit(network, "10.77.0.11", 1);
  NamespacedUnit& stranger = AddUnit(network, "10.77.0.21", 2);
  // Only the first unit belongs to a slot, so the second one is a stranger that the program merely
  // asks who it is.
  StoreString("TIO_IP_0", "10.77.0.11");
  StartProgramIn(host, {"10.77.0.1"});
  ASSERT_TRUE(WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(0)); }));

  bridge->ScanForUnits();

  // The model stands twice because this unit's reply carries no second name to add to the
  // discovery name.
  const QString found =
      "Found unit 10.77.0.21 - Tio1608-D - Tio1608-D - tio-sim - SIM-0001 - Inputs: 16 - "
      "Outputs: 8";
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(found); })) << Log().join('\n').toStdString();
  // The line in the log can come before the connection is closed, so the closing is waited for.
  EXPECT_TRUE(WaitUntil([&] { return !stranger.control->HasConnection(); }))
      << "the found unit's connection stayed open";
  EXPECT_TRUE(WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(0)); }))
      << "the slot's unit is served again";
  bridge->Guarded([this] { bridge->EndScanWindow(); });
  testsupport::Pump(1500);  // longer than a link's first retry
  EXPECT_EQ(stranger.control->ConnectionCount(), 1) << "the found unit was tried again";
  // Nothing follows the start-up lines: a unit outside the slots is sent no gains, pads or phantom
  // settings.
  EXPECT_EQ(stranger.control->ReceivedLines(), testsupport::kTioStartLines);
  const QStringList log = Log();
  EXPECT_EQ(log.count(found), 1);
  EXPECT_TRUE(log.filter(QRegularExpression("^(Invalid Tio-ID|Tio-Id: 0 |!-- PROBLEM)")).isEmpty())
      << log.join('\n').toStdString();
  EXPECT_EQ(slotUnit.control->ConnectionCount(), 2)
      << "the scan closed it, its reply brought it back";
}

TEST_F(ScanInNamespaces, ForgedRepliesConnectNowhereRenameNothingAndTheFirstIsLoggedOnce) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  NamespacedUnit& slotUnit = AddUnit(network, "10.77.0.11", 1);
  // Another host on the network with a control port, which nobody asked to be a unit.
  const std::string other = rig->AddNode();
  rig->Connect(other, network, "10.77.0.12/24");
  tiosim::Options options;
  options.address = "10.77.0.12";
  // It listens but never answers a probe, so a connection to it could only come from a reply that
  // names it.
  std::optional<tiosim::SimulatedUnit> bystander;
  {
    ScopedNetns inOther(other);
    bystander.emplace(options);
    ASSERT_TRUE(bystander->Start()) << bystander->LastError();
  }
  const std::string forger = rig->AddNode();
  rig->Connect(forger, network, "10.77.0.9/24");
  std::optional<testsupport::TestSocket> forgerSocket;
  {
    ScopedNetns inForger(forger);
    // Port 0 lets the system choose a free one; the sender's address is what the program compares
    // with the named one.
    forgerSocket.emplace(0);
  }
  // The program's own control port addresses: what 0.0.0.0 and 127.0.0.1 would reach.
  std::optional<tiosim::SimulatedUnit> local;
  {
    ScopedNetns inHostNamespace(host);
    options.address = "127.0.0.1";
    local.emplace(options);
    ASSERT_TRUE(local->Start()) << local->LastError();
  }
  StoreString("TIO_IP_0", "10.77.0.11");
  StartProgramIn(host, {"10.77.0.1"});
  ASSERT_TRUE(WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(0)); }));

  bridge->ScanForUnits();
  // The slot's unit has to be back in the table before the false replies arrive, or there would be
  // no entry for the last of them to rename.
  ASSERT_TRUE(WaitUntil([&] { return controller::IsReady(bridge->SlotStatus(0)); }))
      << "the slot's unit is found and served";
  // The last address is the slot's own unit, which tests the renaming; the others test whether the
  // program connects where a reply points.
  for (const char* named :
       {"10.77.0.12", "0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.1", "10.77.0.11"}) {
    forgerSocket->SendTo(
        BuildDiscoveryReply({named, {0x02, 0, 0, 0, 0, 9}, "Evil", "Impostor", std::nullopt}),
        "10.77.0.1", kDiscoveryPort);
  }
  // The text names the first address in the list. The five replies after it come from the same
  // sender and add no line.
  const QString forged = "Discovery reply from 10.77.0.9 ignored: it names 10.77.0.12";
  EXPECT_TRUE(WaitForLog(forged));
  testsupport::Pump(1500);  // time for a connect and a retry, had one been made

  const QStringList log = Log();
  EXPECT_EQ(log.filter("Discovery reply from").size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter("Found unit").isEmpty()) << log.join('\n').toStdString();
  EXPECT_EQ(bystander->ConnectionCount(), 0);
  EXPECT_EQ(local->ConnectionCount(), 0);
  const UnitTable& table = bridge->Units();
  EXPECT_EQ(table.EntryCount(), 1);
  ASSERT_NE(table.Entry(table.IdOfAddress("10.77.0.11")), nullptr);
  // Copied after the null check above; name and MAC must still be those of the unit's own reply.
  const UnitEntry unit = *table.Entry(table.IdOfAddress("10.77.0.11"));
  EXPECT_EQ(unit.identity.name, "Tio1608-D") << "the forged reply renamed the unit";
  EXPECT_EQ(unit.identity.mac, "00:A0:DE:10:20:01");
  // One connection from the start and one from the scan; the false reply naming this unit caused
  // no third.
  EXPECT_EQ(slotUnit.control->ConnectionCount(), 2);
  // The two simulated units are locals and would be gone before TearDown stops the program, so it
  // is stopped here, ahead of them.
  Stop();
  bystander->Stop();
  local->Stop();
}

}  // namespace
