/*
 * Drives one Vorenta instance through short-lived command processes that share its settings
 * folder. Each test prepares the settings file and the simulated units first, starts the instance
 * if it needs one, and then runs commands such as set-slot, status or reload to their end. The
 * effect is checked from up to three sides: the command's exit code and output, the instance's log
 * on standard error, and the keys stored in the settings file. The log is written by another
 * process, so the tests wait for a line there before they rely on what it reports.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

// The start of the log line that StartInstance takes as the sign that the program is up. The same
// line comes again with the new number after a port change, so tests of a change search for the
// text with its port.
const QByteArray kRunning = "Current network port: ";

// What a finished command leaves behind, held by value because the process object that produced it
// is gone once Command returns.
struct Answer {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// A headless instance with its settings in the test's folder, and the commands that reach it.
class ControlCommands : public ::testing::Test {
 protected:
  // Runs before any process starts, so every instance and command finds these keys. "Savestart"
  // and "Werte 3" are there to be looked at again: a command that rewrites the file must leave 0
  // and 42 as they are.
  void SetUp() override {
    vorenta.withoutDisplay = true;
    vorenta.configHome.StoreInteger("PORT", consolePort);
    vorenta.configHome.StoreInteger("Savestart", 0);
    vorenta.configHome.StoreInteger("Werte 3", 42);
  }
  // Units start only where the host has an address besides loopback: a cable gives the test's
  // own namespace one.
  bool GiveTheHostAnAddress() {
    // Call this before StartInstance, since the address reaches the program through the settings
    // file. The cable stays in the member even when it is not usable, because the caller then
    // reads the reason from it for the skip message.
    cable = std::make_unique<faulttest::UnitCable>();
    if (!cable->Usable()) return false;
    vorenta.configHome.StoreString("MyIp", faulttest::UnitCable::LocalAddress());
    return true;
  }
  // Units made before the program starts: the thread sanitizer allows no thread after a fork.
  tiosim::SimulatedUnit& MakeUnit(const std::string& name) {
    tiosim::Options options;
    options.address = testsupport::UniqueLoopbackAddress();
    options.name = name;
    // Each unit has its own heap object, so a reference returned earlier stays valid when a later
    // call makes the vector grow.
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result does
    // not allow.
    EXPECT_TRUE(units.back()->Start()) << units.back()->LastError();
    return *units.back();
  }
  static std::string Address(const tiosim::SimulatedUnit& unit) {
    return unit.GetOptions().address;
  }
  void StartInstance() {
    vorenta.Start("Vorenta", {"--headless"});
    ASSERT_TRUE(WaitForLog(kRunning)) << Errors();
  }
  Answer Command(const QStringList& arguments) {
    // A process of its own with the instance's settings folder: that shared folder is what ties a
    // command to the instance under test. The call blocks until the command has ended, so its
    // output is complete when it is copied into the answer.
    VorentaProcess command;
    command.withoutDisplay = true;
    command.Start("Vorenta", arguments, vorenta.configHome.Path());
    EXPECT_TRUE(command.WaitForExit(15000));
    return {command.ExitCode(), command.Output(), command.Errors()};
  }
  bool WaitForLog(const QByteArray& text, int timeoutMs = 10000) {
    return vorenta.WaitForOutput(QProcess::StandardError, {text}, timeoutMs);
  }
  // Counts over the whole log and does not wait. A test that expects a further line has to compare
  // with a count taken before.
  qsizetype LogCount(const QByteArray& text) const { return vorenta.Errors().count(text); }
  std::string Errors() const { return vorenta.Errors().toStdString(); }
  QByteArray StatusLine(const QByteArray& start) {
    const Answer status = Command({"status"});
    for (const QByteArray& line : status.out.split('\n'))
      if (line.startsWith(start)) return line;
    // With no matching line the whole answer is returned, so a failed comparison prints what
    // status really said.
    return status.out + status.err;
  }

  // Members are destroyed in reverse order: the program first, then the units it talks to, and the
  // cable last. Keep this order, or the units and the network would vanish under a running
  // program.
  const int consolePort = testsupport::FreeTcpPort();
  std::unique_ptr<faulttest::UnitCable> cable;
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  VorentaProcess vorenta;
};

// With no instance, set-slot and set-port change the file and keep the rest of it; the others
// say that none runs and change nothing.
TEST_F(ControlCommands, WithNoInstanceTheFileChangesAndTheRestSaysNoneRuns) {
  // Commands number the slots from 1 and the keys from 0: slot 2 is stored as TIO_IP_1, as checked
  // below.
  const Answer slot = Command({"set-slot", "2", "10.0.0.12"});
  EXPECT_EQ(slot.exitCode, 0) << slot.err.toStdString();
  EXPECT_TRUE(slot.out.startsWith("TIO 2: 10.0.0.12, saved to ")) << slot.out.toStdString();
  const Answer port = Command({"set-port", "27660"});
  EXPECT_EQ(port.exitCode, 0) << port.err.toStdString();
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_1"), "10.0.0.12");
  EXPECT_EQ(vorenta.configHome.StoredInteger("PORT"), 27660);
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 3"), 42);
  EXPECT_EQ(vorenta.configHome.StoredInteger("Savestart"), 0);

  // Taken after the two accepted changes; the comparison at the end then shows that no row of the
  // table altered a single byte.
  const QByteArray before = vorenta.configHome.SettingsText();
  const struct {
    QStringList arguments;
    // In these rows 2 stands for a command line that does not fit, such as slot 5 or a stray
    // option, and 1 for a fitting command that cannot be carried out: no instance, a bad port or a
    // bad address.
    int exitCode;
    QByteArray err;
  } refused[] = {
      {{"status"}, 1, "Vorenta does not run with the settings file "},
      {{"start-units"}, 1, "Vorenta does not run with the settings file "},
      {{"reload"}, 1, "Vorenta does not run with the settings file "},
      {{"set-port", "abc"}, 1, "'abc' is not a port number: enter a number from 1 to 65535.\n"},
      {{"set-port", "65536"},
       1,
       "Port 65536 is not a console port: choose one from 1 to 65535 (the default is 27659).\n"},
      {{"set-slot", "1", "localhost"}, 1, "TIO 1: 'localhost' is not an IPv4 address\n"},
      {{"set-slot", "5", "10.0.0.1"}, 2, "'5' is not a slot: slots are 1 to 4."},
      {{"status", "now"}, 2, "status takes no argument but --json."},
      {{"reload", "--json"}, 2, "'--json' goes with status only."},
      {{"--headless", "status"}, 2, "'--headless' does not go with 'status'."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Answer answer = Command(c.arguments);
    EXPECT_EQ(answer.exitCode, c.exitCode);
    EXPECT_TRUE(answer.err.contains(c.err)) << answer.err.toStdString();
    EXPECT_TRUE(answer.out.isEmpty());
  }
  EXPECT_EQ(vorenta.configHome.SettingsText(), before);
}

// Against the running instance: what the window's commands do, with their log lines, and the
// status that shows it.
TEST_F(ControlCommands, TheRunningInstanceTakesEachCommandAsTheWindowDoes) {
  if (!GiveTheHostAnAddress()) GTEST_SKIP() << cable->Error();
  tiosim::SimulatedUnit& first = MakeUnit("Stage Left");
  // Running from the start but in no slot yet, so status first shows TIO 2 as not assigned and
  // set-slot brings the unit in later.
  tiosim::SimulatedUnit& second = MakeUnit("Stage Right");
  vorenta.configHome.StoreString("TIO_IP_0", Address(first));
  StartInstance();
  ASSERT_TRUE(WaitForLog("Tio-Id: 1 ")) << Errors();

  EXPECT_EQ(StatusLine("TIO 1: "), "TIO 1: " + QByteArray::fromStdString(Address(first)) +
                                       " - ready, +48V master off, all 32 values as the console's; "
                                       "unit Stage Left, id SIM-0001");
  EXPECT_EQ(StatusLine("Console: "),
            "Console: port " + QByteArray::number(consolePort) + ", listening; connected: none");
  EXPECT_EQ(StatusLine("TIO 2: "), "TIO 2: not assigned");

  const Answer slot = Command({"set-slot", "2", QString::fromStdString(Address(second))});
  EXPECT_EQ(slot.exitCode, 0) << slot.err.toStdString();
  EXPECT_TRUE(WaitForLog("Starting TIO 2 " + QByteArray::fromStdString(Address(second))));
  EXPECT_TRUE(WaitForLog("Tio-Id: 2 ")) << Errors();
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_1"), Address(second)) << "saved at once";

  // The array counts from 0, so slots[1] is TIO 2, the slot just set.
  const Answer json = Command({"status", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  const QJsonObject status = QJsonDocument::fromJson(json.out).object();
  EXPECT_EQ(status["slots"][1]["unit"]["name"].toString(), "Stage Right");
  EXPECT_TRUE(status["slots"][1]["ready"].toBool());
  EXPECT_EQ(status["console"]["port"].toInt(), consolePort);

  const int newPort = testsupport::FreeTcpPort();
  const Answer port = Command({"set-port", QString::number(newPort)});
  EXPECT_EQ(port.exitCode, 0) << port.err.toStdString();
  // Both lines are searched as one text, so the stop must come directly before the new port's line
  // with nothing logged between them.
  EXPECT_TRUE(WaitForLog("Stop Server\nCurrent network port: " + QByteArray::number(newPort)))
      << Errors();
  EXPECT_EQ(vorenta.configHome.StoredInteger("PORT"), newPort);
  // The wording is the same as without an instance, and here it has to be the entire error output.
  const Answer notAPort = Command({"set-port", "abc"});
  EXPECT_EQ(notAPort.exitCode, 1);
  EXPECT_EQ(notAPort.err, "'abc' is not a port number: enter a number from 1 to 65535.\n");

  // Slot 1 has already been started once, so waiting for the text alone would succeed at once;
  // only a higher count proves a new start.
  const qsizetype startsBefore = LogCount("Starting TIO 1 ");
  EXPECT_EQ(Command({"start-units"}).exitCode, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    // LogCount looks only at the text gathered so far, so each round first lets the process object
    // wait briefly for output.
    vorenta.WaitForOutput(QProcess::StandardError, {"\n"}, 10);
    return LogCount("Starting TIO 1 ") > startsBefore;
  }));
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
}

// A reload applies what differs in the file: the changed slot restarts alone, a changed port is
// rebound, and the bank stays as the console made it.
TEST_F(ControlCommands, AReloadAppliesWhatDiffersAndLeavesTheBankAlone) {
  if (!GiveTheHostAnAddress()) GTEST_SKIP() << cable->Error();
  tiosim::SimulatedUnit& kept = MakeUnit("Kept");
  tiosim::SimulatedUnit& added = MakeUnit("Added");
  vorenta.configHome.StoreString("TIO_IP_0", Address(kept));
  StartInstance();
  ASSERT_TRUE(WaitForLog("Tio-Id: 1 ")) << Errors();
  {
    sacsend::Client console;
    console.Connect("127.0.0.1", consolePort);
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected")) << Errors();
    // A gain record: channel 3 gets 77. The file began with 42 and is given 5 further down, so the
    // three sources of this value can be told apart at the end.
    const std::uint32_t words[] = {50000, 8, 3, 77};
    ASSERT_TRUE(console.Send(words, 4));
    console.Close();
    // Waiting for the disconnect keeps the console's coming and going out of the reload that
    // follows.
    ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected")) << Errors();
  }
  // Taken while the link is up; the same number after the reload shows that the unit saw no new
  // connection.
  const int keptConnections = kept.ConnectionCount();

  // The test has not touched the file since the start, so a reload finds nothing to apply.
  EXPECT_EQ(Command({"reload"}).out, "Nothing changed\n");
  const int newPort = testsupport::FreeTcpPort();
  // TIO_IP_2 is slot 3; slot 2 stays empty, and slot 1 is left as it is to show that only the
  // changed slot starts.
  vorenta.configHome.StoreString("TIO_IP_2", Address(added));
  vorenta.configHome.StoreInteger("PORT", newPort);
  vorenta.configHome.StoreInteger("Werte 3", 5);
  vorenta.configHome.StoreString("ConsoleAllow", "127.0.0.1");
  vorenta.configHome.StoreInteger("AutoReconnect", 0);
  const Answer reload = Command({"reload"});
  EXPECT_EQ(reload.exitCode, 0) << reload.err.toStdString();
  // One text for both lines, so their order and the absence of anything between them are checked
  // too.
  EXPECT_TRUE(reload.out.contains("ConsoleAllow: 127.0.0.1\nAutoReconnect: 0\n"))
      << reload.out.toStdString();
  EXPECT_TRUE(WaitForLog("Console port admits: 127.0.0.1")) << Errors();
  EXPECT_TRUE(reload.out.contains("TIO 3: " + QByteArray::fromStdString(Address(added))))
      << reload.out.toStdString();
  EXPECT_TRUE(WaitForLog("Tio-Id: 3 ")) << Errors();
  EXPECT_TRUE(WaitForLog("Current network port: " + QByteArray::number(newPort))) << Errors();
  // The count covers the whole run: the one start is the program's own, and the reload added none.
  EXPECT_EQ(LogCount("Starting TIO 1 "), 1) << "the unchanged slot keeps its link";
  EXPECT_EQ(kept.ConnectionCount(), keptConnections);

  // A file that cannot be read whole changes nothing.
  const QByteArray good = vorenta.configHome.SettingsText();
  // All the good lines are still there; a single unreadable one at the end is enough for the
  // reload to refuse the file.
  ASSERT_TRUE(vorenta.configHome.WriteSettingsText(good + "this is no value\n"));
  const Answer damaged = Command({"reload"});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_TRUE(damaged.err.contains("cannot be read whole: nothing changed"))
      << damaged.err.toStdString();
  // Put back before the program ends, because the checks after the exit read single keys from this
  // file again.
  ASSERT_TRUE(vorenta.configHome.WriteSettingsText(good));

  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
  // 77 can only come from the bank: the reload did not take over the 5, and the exit wrote the
  // console's value over it.
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 3"), 77)
      << "the console's gain, not the file's";
  EXPECT_EQ(vorenta.configHome.StoredInteger("PORT"), newPort);
  EXPECT_EQ(vorenta.configHome.StoredString("ConsoleAllow"), "127.0.0.1");
  EXPECT_EQ(vorenta.configHome.StoredInteger("AutoReconnect"), 0);
  EXPECT_EQ(vorenta.configHome.StoredString("TIO_IP_2"), Address(added));
}

// A second start of the window brings the running window to the front; a run without a window
// is said to be one, and the second start ends as before.
TEST_F(ControlCommands, ASecondWindowStartShowsTheRunningWindow) {
  // SetUp turned the display off for all tests; this one needs an instance with a window first.
  vorenta.withoutDisplay = false;
  vorenta.Start("Vorenta");
  ASSERT_TRUE(WaitForLog(kRunning)) << Errors();
  VorentaProcess second;
  second.Start("Vorenta", {}, vorenta.configHome.Path());
  ASSERT_TRUE(second.WaitForExit(10000));
  EXPECT_EQ(second.ExitCode(), 0) << second.Errors().toStdString();
  // The message must end with the first instance's process id, which shows that the second start
  // found exactly that one.
  EXPECT_TRUE(second.Errors().endsWith(" (process " + QByteArray::number(vorenta.ProcessId()) +
                                       "). Its window is shown.\n"))
      << second.Errors().toStdString();
  ASSERT_TRUE(vorenta.Terminate());

  vorenta.withoutDisplay = true;
  // The same object now runs a new, headless process on the same folder, so ProcessId below gives
  // a different instance's id.
  StartInstance();
  VorentaProcess third;
  third.withoutDisplay = true;
  // No arguments means an ordinary window start. It has no display either, yet it still has to end
  // with the message about the running instance, and with 1 because there is no window to show.
  third.Start("Vorenta", {}, vorenta.configHome.Path());
  ASSERT_TRUE(third.WaitForExit(10000));
  EXPECT_EQ(third.ExitCode(), 1);
  EXPECT_TRUE(third.Errors().endsWith(" (process " + QByteArray::number(vorenta.ProcessId()) +
                                      ") without a window.\n"))
      << third.Errors().toStdString();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
}

}  // namespace
