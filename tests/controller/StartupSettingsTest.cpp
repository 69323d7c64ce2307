/*
 * Starts the bridge on prepared settings and checks what it loads, shows and writes back. A test
 * stores its values first, because Start reads them, and calls Stop when it wants to see what the
 * exit writes. Between the two it looks at the bridge, the view, the log and the fake scanner.
 */
#include <gtest/gtest.h>

#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/BridgeFixture.h"

namespace {

class StartupSettings : public testsupport::BridgeFixture {};

TEST_F(StartupSettings, FirstStartUsesPort14AndWritesEveryValueAtExit) {
  if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "port 14 needs a test namespace as root";
  keepSettingsAbsent = true;
  Start();
  EXPECT_EQ(bridge->ConsolePort(), 14);
  EXPECT_TRUE(LogHas("Current network port: 14"));
  // Channels 0 and 63 are the two ends of the bank.
  for (int n : {0, 63}) EXPECT_EQ(bridge->Gain(n), 0);
  Stop();
  EXPECT_EQ(StoredInteger("Savestart"), 0);
  EXPECT_EQ(StoredInteger("PORT"), 14);
  EXPECT_EQ(StoredString("MyIp"), "127.0.0.1");
  for (int n = 0; n < 64; ++n) {
    const std::string i = std::to_string(n);
    EXPECT_EQ(StoredInteger("Werte " + i), 0);
    EXPECT_EQ(StoredInteger("Phantom " + i), 0);
    EXPECT_EQ(StoredInteger("Pad " + i), 0);
  }
  for (int s = 0; s < 4; ++s) EXPECT_EQ(StoredString("TIO_IP_" + std::to_string(s)), "");
}

TEST_F(StartupSettings, MissingSavedStartSwitchStartsEveryChannelAtTenWithPadOn) {
  // This 40 is there to be overridden: with no Savestart beside it the channel starts at 10, and
  // 10 replaces the 40 at exit.
  StoreInteger("Werte 0", 40);
  Start();
  EXPECT_EQ(bridge->Gain(0), 10);
  EXPECT_TRUE(bridge->Pad(0));
  EXPECT_FALSE(bridge->Phantom(0));
  Stop();
  EXPECT_EQ(StoredInteger("Werte 0"), 10);
  EXPECT_EQ(StoredInteger("Savestart"), 1);
}

TEST_F(StartupSettings, StoredValuesComeBackWhenTheSwitchIsOff) {
  // Key names match in whatever letter case; were this one not found, channel 17 would start at
  // 10.
  StoreInteger("savestart", 0);
  // 300 does not fit in eight bits and comes back as 300 - 256 = 44. The pad's 2 counts as on.
  StoreInteger("Werte 17", 300);
  StoreInteger("Pad 17", 2);
  StoreString("TIO_IP_2", "abc");
  Start();
  EXPECT_EQ(bridge->Gain(17), 44);
  EXPECT_TRUE(bridge->Pad(17));
  EXPECT_EQ(bridge->SlotAddress(2), "abc");
}

TEST_F(StartupSettings, OneHostAddressIsShownDisabledAndReplacesAStoredOne) {
  StoreString("myIp", "10.1.1.1");
  Start({"10.2.2.2"});
  EXPECT_EQ(bridge->LocalAddress(), "10.2.2.2");
  ASSERT_EQ(view.addressItems.size(), 1);
  EXPECT_FALSE(view.addressBoxEnabled);
  EXPECT_TRUE(view.addressBoxShown);
}

TEST_F(StartupSettings, StoredAddressAmongThreeIsSelectedWithoutAScan) {
  StoreString("MYIP", "10.0.0.2");
  Start({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
  EXPECT_EQ(bridge->LocalAddress(), "10.0.0.2");
  EXPECT_EQ(view.selectedAddress, 1);
  EXPECT_TRUE(view.addressBoxEnabled);
  EXPECT_EQ(view.caption, "TIO - Remote Gain: 10.0.0.2");
  // Start-up has to be over before the scanner is checked, or a scan that begins late would be
  // missed.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !bridge->SlotStartPending(); }));
  EXPECT_EQ(fakeScanner->openings, 0);
  for (const QString& line : Log()) EXPECT_FALSE(line.startsWith("*** Start Tio Scanning"));
}

TEST_F(StartupSettings, ASlotAddressTypedByTheUserIsStoredAtOnce) {
  Start();
  // The answer is queued first because SetSlotAddress takes its text from the input dialog.
  dialogs.inputAnswers = {QString("abcdef")};
  bridge->SetSlotAddress(1);
  EXPECT_EQ(StoredString("TIO_IP_1"), "abcdef") << "stored before any exit";
}

TEST_F(StartupSettings, AValueOfTheWrongTypeTakesItsDefaultAndTheRestLoads) {
  StoreString("PORT", "abc");
  StoreInteger("Savestart", 0);
  StoreInteger("Werte 3", 77);
  keepSettingsAbsent = true;
  Start();
  EXPECT_TRUE(LogHas("Settings: value PORT has the wrong type; using 27659"));
  EXPECT_EQ(bridge->ConsolePort(), 27659);
  EXPECT_EQ(bridge->Gain(3), 77);
}

}  // namespace
