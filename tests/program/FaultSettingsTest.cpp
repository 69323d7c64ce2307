/*
 * Writes settings files with broken lines or plain noise, runs the bridge on them and checks what
 * it reads, logs and saves. The content must be in place before Start; the bridge's getters, the
 * log and the simulated unit then show what was read, and the settings text is read back after
 * Stop. Both contents hold a valid PORT line, so a value that survives the damage can be told from
 * one that fell back to its default.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/RegistryFileFormat.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

namespace {

// The value is written in hexadecimal: 42 for Werte 17 gives the line "Werte 17"=dword:2a.
QByteArray Dword(const char* name, int value) {
  return QByteArray("\"") + name + "\"=dword:" + QByteArray::number(value, 16) + "\n";
}

QByteArray RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray bytes;
  // mt19937 gives a fixed sequence for a seed, so the noise is the same in every run and a failure
  // can be repeated.
  for (std::size_t i = 0; i < count; ++i) bytes.append(static_cast<char>(random() & 0xFF));
  return bytes;
}

class FaultSettings : public testsupport::UnitsFixture {
 protected:
  // Every line of the saved file is a comment or a value that reads back.
  void ExpectCleanFile() {
    const QByteArray text = configHome.SettingsText();
    ASSERT_FALSE(text.isEmpty()) << "no settings file was saved";
    for (const QByteArray& line : text.split('\n')) {
      if (line.isEmpty() || line.startsWith(';')) continue;
      // Parsing one line at a time lets a failure name the line that does not give exactly one
      // value.
      EXPECT_EQ(platform::ParseRegistryText(line).size(), 1) << line.toStdString();
    }
  }
};

TEST_F(FaultSettings, ADamagedFileYieldsEveryValueThatCanBeRead) {
  AddUnit(1);  // before the file is written whole below, since it stores the slot's address
  const int consolePort = testsupport::FreeTcpPort();
  QByteArray content = "; damaged\n" + Dword("PORT", consolePort) + Dword("Savestart", 0);
  // Without its newlines the noise is one line, the first of the 4 unreadable ones; dword:zz, the
  // unclosed "Pad 20 and the raw bytes below are the others. Werte 19 is not among them: it reads
  // as a string and is refused later for its type.
  content += RandomBytes(300, 7).replace('\n', ' ') + "\n";
  content += Dword("Werte 17", 42) + Dword("Pad 17", 0) + Dword("Phantom 17", 1);
  content += "\"Werte 18\"=dword:zz\n\"Werte 19\"=\"not a number\"\n\"Pad 20\n";
  // The length is explicit because a NUL among the bytes would end a plain C string early.
  content += QByteArray("\xc3\x28\xff\xfe\x00\x01\n", 7);
  content += "\"TIO_IP_1\"=\"" + QByteArray::fromStdString(UnitAddress(1)) + "\"\n";
  content += Dword("Werte 21", 0x155);  // only its low 8 bits count
  ASSERT_TRUE(configHome.WriteSettingsText(content));

  Start();
  const std::string file = SettingsPath().toStdString();
  EXPECT_TRUE(LogHas(QString::fromStdString(
      "Settings: 4 lines of " + file +
      " cannot be read; the file is kept aside when the settings are saved")));
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  EXPECT_EQ(bridge->Gain(17), 42);
  EXPECT_FALSE(bridge->Pad(17));
  EXPECT_TRUE(bridge->Phantom(17));
  EXPECT_EQ(bridge->Gain(18), 10) << "an unreadable value takes its default";
  EXPECT_EQ(bridge->Gain(19), 10);
  EXPECT_TRUE(LogHas("Settings: value Werte 19 has the wrong type; using 10"));
  EXPECT_TRUE(bridge->Pad(20));
  EXPECT_EQ(bridge->Gain(21), 0x55);
  ASSERT_TRUE(WaitReady(1)) << "the slot's address was read";
  ASSERT_TRUE(WaitForLastLine(1, ExpectedReadBack().back()));
  // Console channel 17 is channel 1 of slot 1, since each slot takes 16 channels.
  EXPECT_EQ(Unit(1).Channel(1).gain, 42);
  EXPECT_TRUE(Unit(1).Channel(1).p48);

  // The user's choice saves at once: the damaged file goes aside first, and only that once.
  dialogs.inputAnswers = {QString("10.0.0.33")};
  bridge->SetSlotAddress(3);
  const QStringList kept = configHome.KeptSettingsCopies();
  ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
  EXPECT_TRUE(LogHas(QString::fromStdString("Settings: " + file + " kept as ") + kept.front()));
  EXPECT_EQ(testsupport::PathPlace::Of(kept.front()).bytes, content);
  EXPECT_EQ(StoredString("TIO_IP_3"), "10.0.0.33");
  Stop();
  EXPECT_EQ(configHome.KeptSettingsCopies(), kept);
  ExpectCleanFile();
  EXPECT_EQ(StoredInteger("Werte 17"), 42);
  EXPECT_EQ(StoredInteger("Werte 18"), 10);
  EXPECT_EQ(StoredString("TIO_IP_1"), UnitAddress(1));
}

TEST_F(FaultSettings, AFileOfNothingButNoiseStartsFromTheDefaults) {
  const int consolePort = testsupport::FreeTcpPort();
  // The noise keeps its newlines here; the one added after it makes PORT start on a line of its
  // own.
  ASSERT_TRUE(
      configHome.WriteSettingsText(RandomBytes(8192, 11) + "\n" + Dword("PORT", consolePort)));
  Start();
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  for (int n : {0, 33, 63}) {
    EXPECT_EQ(bridge->Gain(n), 10);
    EXPECT_TRUE(bridge->Pad(n));
    EXPECT_FALSE(bridge->Phantom(n));
  }
  for (int s = 0; s < 4; ++s) EXPECT_EQ(bridge->SlotAddress(s), "");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return LogHas("Tio 4 No valid Ip found"); }));
  Stop();
  ExpectCleanFile();
  EXPECT_EQ(StoredInteger("PORT"), consolePort);
  EXPECT_EQ(StoredInteger("Werte 63"), 10);
}

}  // namespace
