/*
 * Checks how the table asks found units who they are, over connections that are closed again
 * afterwards. Simulated units listen on private addresses and are entered through a discovery
 * reply, after which QueryIdentity is called with the entry's id. The rig collects each result in
 * identities, and the tests wait on that list. They cover an answer, silence, a refused connection
 * and a table emptied while questions are open.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/stagebox/LinkRig.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

// Found units that are asked who they are, on addresses of the test's own network: a found
// unit's address is never a loopback address.
class IdentityQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "needs the test's own network namespace";
    // Replies may be delivered right after set-up, so the scan is begun and the table emptied
    // here; ids then start at 0.
    table.BeginScan();
    table.Clear();
  }

  void Deliver(const std::vector<std::uint8_t>& datagram, const std::string& address) {
    Ipv4Bytes sender{};
    inet_pton(AF_INET, address.c_str(), sender.data());
    rig.DiscoveryReply(CheckReply(datagram.data(), datagram.size(), sender));
  }

  // A unit on an address of its own that the scan found; its table id is its position here.
  tiosim::SimulatedUnit& AddFoundUnit(tiosim::Options options = {}) {
    // The options are a copy, so the caller's own do not receive this address; tests read it from
    // GetOptions.
    options.address = testsupport::PrivateUnitAddress();
    options.port = 49280;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    // The unit must be listening before its reply makes it known. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_TRUE(units.back()->Start()) << units.back()->LastError();
    // The units share one MAC and one name; they become separate entries because their addresses
    // differ.
    Deliver(BuildDiscoveryReply(
                {options.address, {0x00, 0xA0, 0xDE, 0x10, 0x20, 1}, "Yamaha", "Tio1608-D", "#1"}),
            options.address);
    return *units.back();
  }

  int ConnectedUnits() const {
    return static_cast<int>(std::count_if(units.begin(), units.end(),
                                          [](const auto& unit) { return unit->HasConnection(); }));
  }

  bool WaitForIdentities(std::size_t count, int timeoutMs) {
    return testsupport::WaitUntil([&] { return identities.size() >= count; }, timeoutMs);
  }

  testsupport::LinkRig rig;
  UnitTable& table = rig.table;
  std::vector<FoundUnitIdentity>& identities = rig.identities;
  int& identifiedNotices = rig.identifiedNotices;
  // Held by pointer, so a reference returned by AddFoundUnit stays valid when the vector grows.
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
};

}  // namespace

TEST_F(IdentityQuery, AFoundUnitIsAskedWhoItIsOnceAndLetGo) {
  tiosim::Options options;
  options.name = "stage-left";
  options.deviceId = "SIM-0042";
  tiosim::SimulatedUnit& unit = AddFoundUnit(options);

  table.QueryIdentity(0);
  // A second request while the first is open adds nothing: one connection, one answer and one
  // notice are expected below.
  table.QueryIdentity(0);

  ASSERT_TRUE(WaitForIdentities(1, 5000));
  ASSERT_EQ(identities.size(), 1u);
  const FoundUnitIdentity& identity = identities[0];
  EXPECT_EQ(identity.answer.outcome, IdentityOutcome::Answered);
  EXPECT_EQ(identity.found.ip, unit.GetOptions().address);
  EXPECT_EQ(identity.found.name, "Tio1608-D #1");
  EXPECT_EQ(UnitInfoString(identity.found, identity.answer.settings, " - "),
            unit.GetOptions().address +
                " - Tio1608-D - Tio1608-D #1 - stage-left - SIM-0042 - Inputs: 16 - Outputs: 8");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !unit.HasConnection(); }))
      << "the unit's connection stayed open";
  EXPECT_EQ(unit.ReceivedLines(), testsupport::kTioStartLines);
  EXPECT_EQ(unit.ConnectionCount(), 1);
  EXPECT_EQ(identifiedNotices, 1);
  const UnitEntry& entry = *table.Entry(0);
  EXPECT_EQ(entry.settings.deviceName, "stage-left");
  EXPECT_EQ(entry.settings.inputs, 16);
  // Asking leaves the entry without a link, unlike starting the unit for a slot.
  EXPECT_EQ(entry.link, kNoLink);
}

TEST_F(IdentityQuery, AtMostFourUnitsAreAskedAtOnceAndASilentOneIsLetGoInTime) {
  tiosim::Options silent;
  silent.silent = true;
  // Six is two more than may be asked at once, so the last two wait until earlier questions have
  // ended.
  for (int n = 0; n < 6; ++n) AddFoundUnit(silent);
  for (int id = 0; id < 6; ++id) table.QueryIdentity(id);

  int mostAtOnce = 0;
  const bool all = testsupport::WaitUntil(
      [&] {
        mostAtOnce = std::max(mostAtOnce, ConnectedUnits());
        // With a timeout of 0 this does not wait itself, so the outer loop keeps sampling the
        // number of connections.
        return WaitForIdentities(6, 0);
      },
      15000);
  ASSERT_TRUE(all) << identities.size() << " of 6 answered";
  // Equality checks both sides: no sample went above four, and all four places were in use
  // together.
  EXPECT_EQ(mostAtOnce, 4);
  for (const FoundUnitIdentity& identity : identities) {
    EXPECT_EQ(identity.answer.outcome, IdentityOutcome::NoAnswer) << identity.found.ip;
    // A silent unit answers nothing, so the full number of identity replies is missing.
    EXPECT_EQ(identity.answer.missing, UnitIdentityQueries::kIdentityReplies);
  }
  for (const auto& unit : units) {
    EXPECT_EQ(unit->ConnectionCount(), 1);
    EXPECT_EQ(unit->ReceivedLines(), testsupport::kTioStartLines);
  }
  EXPECT_EQ(table.Entry(0)->settings.inputs, -1) << "no answer, no settings";
}

TEST_F(IdentityQuery, AUnitThatRefusesTheConnectionIsReportedWithTheReason) {
  // No simulated unit is started for this address, so nothing listens there and the connection is
  // refused.
  const std::string address = testsupport::PrivateUnitAddress();
  Deliver(BuildDiscoveryReply(
              {address, {0x00, 0xA0, 0xDE, 0x10, 0x20, 2}, "Yamaha", "Tio1608-D", std::nullopt}),
          address);
  table.QueryIdentity(0);
  ASSERT_TRUE(WaitForIdentities(1, 5000));
  EXPECT_EQ(identities[0].answer.outcome, IdentityOutcome::NoConnection);
  EXPECT_EQ(identities[0].answer.error,
            "Connect to " + address + ": " + std::strerror(ECONNREFUSED));
}

TEST_F(IdentityQuery, AScanEndsTheQuestionsOfTheEntriesItEmpties) {
  tiosim::Options silent;
  silent.silent = true;
  AddFoundUnit(silent);
  AddFoundUnit(silent);
  table.QueryIdentity(0);
  table.QueryIdentity(1);
  // Both connections must be seen open first; otherwise a count of zero after Clear would prove
  // nothing.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ConnectedUnits() == 2; }));

  table.Clear();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return ConnectedUnits() == 0; }, 1000))
      << "a question outlived its entry";
  // Leaves time for a late result: a question ended by Clear reports nothing, not even NoAnswer.
  testsupport::Pump(500);
  EXPECT_TRUE(identities.empty());
  EXPECT_EQ(identifiedNotices, 0);
}
