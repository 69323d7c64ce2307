/*
 * Checks which texts count as a unit's address and what the bridge does with the others. The first
 * test calls KindOfSlotAddress directly; the rest send texts through the slot dialog or the stored
 * settings and look at the log, the slot state and the stored value. A refused dialog text leaves
 * the slot as it was, while a stored one is kept but never becomes a unit.
 */
#include <gtest/gtest.h>

#include "controller/SlotAddress.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/BridgeFixture.h"

using controller::SlotAddressKind;

namespace {

TEST(SlotAddressKind, OnlyADottedIPv4AddressNamesAUnit) {
  struct Case {
    const char* text;
    SlotAddressKind kind;
  };
  // Length is judged before form: "1.2.3." has six characters and is TooShort, whereas "localhost"
  // is long enough and fails as NotIPv4.
  const std::vector<Case> cases = {
      {"", SlotAddressKind::TooShort},
      {"1.2.3.", SlotAddressKind::TooShort},
      {"1.2.3.4", SlotAddressKind::Unit},
      {"0.0.0.0", SlotAddressKind::Unit},
      {"255.255.255.255", SlotAddressKind::Unit},
      {"192.168.0.12", SlotAddressKind::Unit},
      {"127.0.0.256", SlotAddressKind::NotIPv4},
      {"localhost", SlotAddressKind::NotIPv4},
      {" 127.0.0.1", SlotAddressKind::NotIPv4},
      {"127.0.0.1 ", SlotAddressKind::NotIPv4},
      {"127.0.0.1:49280", SlotAddressKind::NotIPv4},
      {"192.168.0.010", SlotAddressKind::NotIPv4},  // the system reads 010 as 8
      {"0x7f.0.0.1", SlotAddressKind::NotIPv4},
      {"1.2.3.4.5", SlotAddressKind::NotIPv4},
      {"1..2.3.4", SlotAddressKind::NotIPv4},
      {"1.2.3.1234", SlotAddressKind::NotIPv4},
      {"::ffff:1.2.3.4", SlotAddressKind::NotIPv4},
      {"1.2.3.-4", SlotAddressKind::NotIPv4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller::KindOfSlotAddress(c.text), c.kind) << "'" << c.text << "'";
  }
}

class SlotAddress : public testsupport::BridgeFixture {
 protected:
  // Set in the constructor so that it is in place before a test calls Start.
  SlotAddress() { slotStartDelayMs = 0; }
};

TEST_F(SlotAddress, TheSlotDialogRefusesATextThatIsNoIPv4AddressWithAMessage) {
  StoreString("TIO_IP_1", "");
  Start();
  // Slot 4 is the last to start, so its line means that slot 2's start-up line is already in the
  // count taken next.
  ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
  const int startsBefore = CountLog("Tio 2 No valid Ip found");
  dialogs.inputAnswers = {QString("127.0.0.1:49280")};
  bridge->SetSlotAddress(1);
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].text, "TIO 2: '127.0.0.1:49280' is not an IPv4 address");
  EXPECT_EQ(bridge->SlotAddress(1), "");
  EXPECT_EQ(CountLog("Tio 2 No valid Ip found"), startsBefore) << "nothing started again";
  EXPECT_EQ(bridge->SlotMenuCaption(1), "TIO 2 nicht zugeordnet");
  EXPECT_EQ(StoredString("TIO_IP_1"), "");
}

// From the settings file: said once, never tried as a unit, and kept as the admin wrote it.
TEST_F(SlotAddress, AStoredTextThatIsNoIPv4AddressIsLoggedOnceAndKept) {
  StoreString("TIO_IP_0", "localhost");
  StoreString("TIO_IP_2", " 127.0.0.1");
  Start();
  ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
  // Leaves time for a repeated log line or a connection attempt to show up before the counts are
  // checked.
  testsupport::Pump(1500);
  EXPECT_EQ(CountLog("TIO 1: 'localhost' is not an IPv4 address"), 1);
  EXPECT_EQ(CountLog("TIO 3: ' 127.0.0.1' is not an IPv4 address"), 1);
  for (const QString& line : Log())
    EXPECT_FALSE(line.startsWith("!-- PROBLEM")) << line.toStdString();
  EXPECT_EQ(bridge->SlotStatus(0), 0);
  EXPECT_EQ(bridge->SlotUnitId(0), -1);
  EXPECT_FALSE(bridge->SlotRetrying(0));
  EXPECT_EQ(bridge->Units().EntryCount(), 0);
  Stop();
  EXPECT_EQ(StoredString("TIO_IP_0"), "localhost");
  EXPECT_EQ(StoredString("TIO_IP_2"), " 127.0.0.1");
}

}  // namespace
