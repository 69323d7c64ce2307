#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/support/FakeScanner.h"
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
    if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "needs the test's own network namespace";
    manager =
        std::make_unique<UnitTable>(window.Handle(), testsupport::FakeScannerFactory(scanner));
    manager->Scan();
  }

  // A unit on an address of its own that the scan found; its table id is its position here.
  tiosim::SimulatedUnit& AddFoundUnit(tiosim::Options options = {}) {
    options.address = testsupport::PrivateUnitAddress();
    options.port = 49280;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    EXPECT_TRUE(units.back()->Start()) << units.back()->LastError();
    scanner->Deliver(BuildDiscoveryReply(
        {options.address, {0x00, 0xA0, 0xDE, 0x10, 0x20, 1}, "Yamaha", "Tio1608-D", "#1"}));
    return *units.back();
  }

  int ConnectedUnits() const {
    return static_cast<int>(std::count_if(units.begin(), units.end(),
                                          [](const auto& unit) { return unit->HasConnection(); }));
  }

  bool WaitForIdentities(std::size_t count, int timeoutMs) {
    return testsupport::WaitUntil(
        [&] {
          for (FoundUnitIdentity& identity : manager->TakeIdentities())
            identities.push_back(std::move(identity));
          return identities.size() >= count;
        },
        timeoutMs);
  }

  int identifiedNotices = 0;
  platform::MessageWindow window{[this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
    if (msg == kUnitMessage && w == kUnitIdentified) ++identifiedNotices;
  }};
  std::shared_ptr<testsupport::FakeScannerState> scanner =
      std::make_shared<testsupport::FakeScannerState>();
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  std::unique_ptr<UnitTable> manager;
  std::vector<FoundUnitIdentity> identities;
};

}  // namespace

TEST_F(IdentityQuery, AFoundUnitIsAskedWhoItIsOnceAndLetGo) {
  tiosim::Options options;
  options.name = "stage-left";
  options.deviceId = "SIM-0042";
  tiosim::SimulatedUnit& unit = AddFoundUnit(options);

  manager->QueryIdentity(0);
  manager->QueryIdentity(0);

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
  const UnitEntry entry = manager->Entry(0);
  EXPECT_EQ(entry.settings.deviceName, "stage-left");
  EXPECT_EQ(entry.settings.inputs, 16);
  EXPECT_EQ(entry.link, nullptr);
}

TEST_F(IdentityQuery, AtMostFourUnitsAreAskedAtOnceAndASilentOneIsLetGoInTime) {
  tiosim::Options silent;
  silent.silent = true;
  for (int n = 0; n < 6; ++n) AddFoundUnit(silent);
  for (int id = 0; id < 6; ++id) manager->QueryIdentity(id);

  int mostAtOnce = 0;
  const bool all = testsupport::WaitUntil(
      [&] {
        mostAtOnce = std::max(mostAtOnce, ConnectedUnits());
        return WaitForIdentities(6, 0);
      },
      15000);
  ASSERT_TRUE(all) << identities.size() << " of 6 answered";
  EXPECT_EQ(mostAtOnce, 4);
  for (const FoundUnitIdentity& identity : identities) {
    EXPECT_EQ(identity.answer.outcome, IdentityOutcome::NoAnswer) << identity.found.ip;
    EXPECT_EQ(identity.answer.missing, UnitIdentityQueries::kIdentityReplies);
  }
  for (const auto& unit : units) {
    EXPECT_EQ(unit->ConnectionCount(), 1);
    EXPECT_EQ(unit->ReceivedLines(), testsupport::kTioStartLines);
  }
  EXPECT_EQ(manager->Entry(0).settings.inputs, -1) << "no answer, no settings";
}

TEST_F(IdentityQuery, AUnitThatRefusesTheConnectionIsReportedWithTheReason) {
  const std::string address = testsupport::PrivateUnitAddress();
  scanner->Deliver(BuildDiscoveryReply(
      {address, {0x00, 0xA0, 0xDE, 0x10, 0x20, 2}, "Yamaha", "Tio1608-D", std::nullopt}));
  manager->QueryIdentity(0);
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
  manager->QueryIdentity(0);
  manager->QueryIdentity(1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ConnectedUnits() == 2; }));

  manager->Scan();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return ConnectedUnits() == 0; }, 1000))
      << "a question outlived its entry";
  testsupport::Pump(500);
  EXPECT_TRUE(manager->TakeIdentities().empty());
  EXPECT_EQ(identifiedNotices, 0);
}
