/*
 * Runs the bridge with a host address list that the tests swap while it is running, and follows
 * the effect in the log, the view and the unit connections. The bridge looks at the list every 20
 * ms, so a test assigns hostNow and then waits for a log line. The first fixture covers the choice
 * of address and the start of the slots, the second a unit that has to be connected again from the
 * new address.
 */
#include <gtest/gtest.h>

#include "tests/support/Wait.h"
#include "tests/support/bridge/BridgeFixture.h"
#include "tests/support/bridge/LoopbackUnits.h"

using testsupport::WaitUntil;

namespace {

// The host's addresses change while the bridge runs: a network that comes up late, a cable
// pulled and plugged into another network.
class AddressWatch : public testsupport::BridgeFixture {
 protected:
  AddressWatch() {
    addressWatchMs = 20;
    slotStartDelayMs = 0;
    // The list is read afresh through the lambda at each look, so assigning hostNow is enough to
    // change the host's addresses.
    hostAddressSource = [this] { return hostNow; };
  }
  int Count(const char* line) const { return CountLog(QString(line)); }

  platform::AddressList hostNow;
};

TEST_F(AddressWatch, AnAddressThatComesLaterIsChosenAndTheSlotsStartAsAtStartUp) {
  StoreString("TIO_IP_0", "127.0.0.1");
  Start();
  // Read before any address exists, to show that the later "Server start" line names the same
  // port.
  const int port = bridge->ConsolePort();
  // Long enough for several looks, so a notice repeated at each look would show up in the count at
  // the end.
  testsupport::Pump(100);
  EXPECT_TRUE(LogHas("No valid IP address found. Please check your network settings."));
  EXPECT_FALSE(view.addressBoxShown);
  EXPECT_FALSE(LogHas("Starting TIO 1 127.0.0.1"));

  hostNow = {"10.1.1.5"};
  ASSERT_TRUE(WaitForLog("Starting TIO 1 127.0.0.1"));
  // Taken once the slot start is in the log, so the "found" line that must precede it is already
  // there and its neighbour can be checked by index.
  const QStringList log = Log();
  const int found = log.indexOf("Local IP address 10.1.1.5 found; starting the TIOs");
  ASSERT_GE(found, 0);
  EXPECT_EQ(log.value(found + 1), QString("Server start: 10.1.1.5:%1").arg(port));
  EXPECT_EQ(view.caption, "TIO - Remote Gain: 10.1.1.5");
  EXPECT_TRUE(view.addressBoxShown);
  EXPECT_FALSE(view.addressBoxEnabled) << "one address, no choice";
  EXPECT_EQ(bridge->LocalAddress(), "10.1.1.5");

  hostNow = {};
  ASSERT_TRUE(WaitForLog("Local IP address 10.1.1.5 is gone; waiting for a local address"));
  EXPECT_FALSE(view.addressBoxShown);
  hostNow = {"10.2.2.6", "10.3.3.7"};
  ASSERT_TRUE(WaitForLog("Local IP address 10.2.2.6 found; starting the TIOs"));
  // The first address already logged this line once, so waiting for its mere presence would return
  // at once. The second one proves the new start.
  EXPECT_TRUE(WaitUntil([&] { return CountLog("Starting TIO 1 127.0.0.1") == 2; }));
  EXPECT_EQ(view.caption, "TIO - Remote Gain: 10.2.2.6");
  EXPECT_EQ(view.addressItems, QStringList({"10.2.2.6", "10.3.3.7"}));
  EXPECT_TRUE(view.addressBoxEnabled);
  EXPECT_EQ(CountLogAfterPause("Local IP address 10.2.2.6 found; starting the TIOs"), 1);

  hostNow = {"10.4.4.8"};  // a new lease: the next address is taken at the same look
  ASSERT_TRUE(WaitForLog("Local IP address 10.4.4.8 found; starting the TIOs"));
  const QStringList renewed = Log();
  EXPECT_EQ(
      renewed.value(renewed.indexOf("Local IP address 10.4.4.8 found; starting the TIOs") - 1),
      "Local IP address 10.2.2.6 is gone; waiting for a local address");
  EXPECT_EQ(Count("No valid IP address found. Please check your network settings."), 1);
}

// While the chosen address stays, others that come and go change nothing, as at any start-up.
TEST_F(AddressWatch, TheChosenAddressStayingKeepsEverythingAsItIs) {
  hostNow = {"10.1.1.5"};
  Start();
  ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
  // The new address is put in front, so a bridge that took the first entry at each look would
  // switch here.
  hostNow = {"10.9.9.9", "10.1.1.5"};
  testsupport::Pump(200);
  // The box still lists the one address it was filled with, as the list is not refreshed while the
  // choice holds.
  EXPECT_EQ(view.addressItems, QStringList({"10.1.1.5"}));
  EXPECT_EQ(Count("Tio 4 No valid Ip found"), 1);
  EXPECT_FALSE(LogHas(testsupport::LogLine::Starting("Local IP address ")));
}

class AddressWatchWithUnit : public testsupport::BridgeUnitsFixture {
 protected:
  AddressWatchWithUnit() {
    addressWatchMs = 20;
    hostAddressSource = [this] { return hostNow; };
  }

  platform::AddressList hostNow = {"127.0.0.2"};
};

// A link keeps the local address it was made with: another address that comes makes a new one.
TEST_F(AddressWatchWithUnit, AnotherAddressThatComesConnectsTheUnitFromIt) {
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  hostNow = {};
  ASSERT_TRUE(WaitForLog("Local IP address 127.0.0.2 is gone; waiting for a local address"));
  hostNow = {"127.0.0.3"};
  ASSERT_TRUE(WaitForLog("Local IP address 127.0.0.3 found; starting the TIOs"));
  // The first connection came from 127.0.0.2. A count of two shows that the link was made anew and
  // not carried over.
  EXPECT_TRUE(WaitUntil([&] { return Unit(0).ConnectionCount() == 2; }));
  EXPECT_TRUE(
      WaitUntil([&] { return CountLog(testsupport::LogLine::Starting("Tio-Id: 1 ")) == 2; }));
}

}  // namespace
