/*
 * Checks how settings reach the registry and come back, with a scratch key standing in for the
 * user's hive. The cases write through one route and read through the other: values go in through
 * RegistryKey or the settings store and are inspected with raw registry calls, or the reverse, so
 * an error made alike in reading and writing cannot hide. The later cases follow a whole run:
 * load, keep the key aside if something was unreadable, then save.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "controller/SettingsStore.h"
#include "platform/RegistryKey.h"
#include "tests/windows/ScratchHive.h"

using platform::RegistryKey;
using platform::RegistryTypeMismatch;
using windowstest::ReadRaw;

namespace {

// The same key in two spellings: RegistryKey is given a leading backslash, the raw registry calls
// take the path without one.
constexpr char kKey[] = "\\SOFTWARE\\MERLOX SOFT\\VELDANE";
const std::wstring kSubKey = L"SOFTWARE\\MERLOX SOFT\\VELDANE";

class RegistryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so without a scratch hive no case
  // gets as far as writing to the user's real key.
  void SetUp() override { ASSERT_TRUE(hive.Ready()) << "no scratch hive: nothing may be written"; }

  // Loads the settings into the caller's object and returns the lines reported on the way; an
  // empty result means that nothing was complained about.
  std::vector<std::string> Load(LoadedSettings& loaded) {
    std::vector<std::string> lines;
    loaded = ReadStoredSettings([&lines](const std::string& line) { lines.push_back(line); });
    return lines;
  }

  // Built anew for each case before SetUp and destroyed after it, so every case starts with an
  // empty hive.
  windowstest::ScratchHive hive;
};

TEST_F(RegistryTest, TheKeyIsTheRealOneUnderTheCurrentUsersHive) {
  EXPECT_EQ(RegistryKey::FilePathFor(kKey), "HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\VELDANE");
  EXPECT_EQ(SettingsFilePath(), "HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\VELDANE");
  // Neither a read-only open nor an open without the create flag may leave a key behind; the
  // existence check after them would show it. Only the open with true creates the key, and it does
  // so without any values.
  RegistryKey key;
  EXPECT_FALSE(key.OpenKeyReadOnly(kKey));
  EXPECT_FALSE(key.KeyExisted());
  EXPECT_FALSE(key.OpenKey(kKey, false));
  EXPECT_FALSE(windowstest::KeyExists(kSubKey));
  ASSERT_TRUE(key.OpenKey(kKey, true));
  ASSERT_TRUE(key.CloseKey());
  EXPECT_TRUE(windowstest::KeyExists(kSubKey));
  EXPECT_TRUE(windowstest::ValueNames(kSubKey).isEmpty());
}

TEST_F(RegistryTest, IntegersAreDwordsAndTextsAreStringsBothWays) {
  {
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKey, true));
    // A DWORD has no sign: -1 is stored as 0xffffffff, and ReadInteger has to turn it back into
    // -1.
    key.WriteInteger("PORT", -1);
    key.WriteInteger("Werte 0", 200);
    key.WriteBool("Pad 0", true);
    key.WriteBool("Phantom 0", false);
    key.WriteString("TIO_IP_0", "192.168.0.5");
    key.WriteString("TIO_IP_1", "Bühne ü €");
    // An empty text must still be stored as a REG_SZ value, not left out.
    key.WriteString("TIO_IP_2", "");
    // Digits stored as text, to show below that the stored type decides what can be read, not the
    // content.
    key.WriteString("Number", "14");
    ASSERT_TRUE(key.CloseKey());
  }
  const struct {
    const wchar_t* name;
    DWORD type;
    QVariant data;
  } stored[] = {
      {L"PORT", REG_DWORD, quint32{0xffffffff}},
      {L"Werte 0", REG_DWORD, quint32{200}},
      {L"Pad 0", REG_DWORD, quint32{1}},
      {L"Phantom 0", REG_DWORD, quint32{0}},
      {L"TIO_IP_0", REG_SZ, QString("192.168.0.5")},
      {L"TIO_IP_1", REG_SZ, QString("Bühne ü €")},
      {L"TIO_IP_2", REG_SZ, QString()},
      {L"Number", REG_SZ, QString("14")},
  };
  for (const auto& value : stored) {
    const windowstest::RawValue raw = ReadRaw(kSubKey, value.name);
    EXPECT_EQ(raw.type, value.type) << QString::fromWCharArray(value.name).toStdString();
    EXPECT_EQ(raw.data, value.data) << QString::fromWCharArray(value.name).toStdString();
  }

  RegistryKey key;
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  EXPECT_TRUE(key.UnreadableLines().empty());
  EXPECT_EQ(key.ReadInteger("PORT"), -1);
  EXPECT_EQ(key.ReadInteger("Werte 0"), 200);
  EXPECT_TRUE(key.ReadBool("Pad 0"));
  EXPECT_FALSE(key.ReadBool("Phantom 0"));
  EXPECT_EQ(key.ReadString("TIO_IP_1"), "Bühne ü €");
  EXPECT_EQ(key.ReadString("TIO_IP_2"), "");
  // No conversion in either direction: the text "14" is refused as an integer, and the DWORD is
  // refused as a text.
  EXPECT_THROW(key.ReadInteger("Number"), RegistryTypeMismatch);
  EXPECT_THROW(key.ReadString("PORT"), RegistryTypeMismatch);
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToCaseAndKeepTheirStoredSpelling) {
  // Stored here in one spelling, then read and overwritten below in others.
  ASSERT_TRUE(windowstest::WriteText(kSubKey, L"myIp", L"10.0.0.2"));
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"SaveStart", 1));
  {
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKey, true));
    EXPECT_TRUE(key.ValueExists("MYIP"));
    EXPECT_EQ(key.ReadString("MyIp"), "10.0.0.2");
    EXPECT_TRUE(key.ReadBool("savestart"));
    key.WriteString("MyIp", "10.0.0.3");
    key.WriteBool("Savestart", false);
    ASSERT_TRUE(key.CloseKey());
  }
  // Two names, not four: writing "MyIp" and "Savestart" replaced the values already there instead
  // of adding a second pair.
  const QStringList names = windowstest::ValueNames(kSubKey);
  EXPECT_EQ(names.size(), 2) << names.join(',').toStdString();
  EXPECT_EQ(names.filter("myip", Qt::CaseInsensitive).size(), 1);
  EXPECT_EQ(ReadRaw(kSubKey, L"MYIP").data, QString("10.0.0.3"));
  EXPECT_EQ(ReadRaw(kSubKey, L"SAVESTART").type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ReadRaw(kSubKey, L"SAVESTART").data, quint32{0});
}

// A key as an older installation left it: read as it stands, and written back at exit in the
// same types, with nothing lost that the settings do not hold.
TEST_F(RegistryTest, AnOlderInstallationsKeyIsReadAsItStandsAndWrittenBackInItsTypes) {
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"SaveStart", 0));
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"PORT", 27660));
  // 0x1ff is 511, more than a byte holds. It loads as 0xff, and the save below writes 255 back, so
  // this value does change in the round trip.
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"Werte 5", 0x1ff));
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"Phantom 5", 1));
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"Pad 5", 0));
  ASSERT_TRUE(windowstest::WriteText(kSubKey, L"myIp", L"127.0.0.1"));
  ASSERT_TRUE(windowstest::WriteText(kSubKey, L"TIO_IP_3", L"127.0.0.4"));

  LoadedSettings loaded;
  // Most settings have no value in this key, and that is not worth a line: absent values quietly
  // take their defaults.
  EXPECT_TRUE(Load(loaded).empty());
  EXPECT_FALSE(loaded.keepAside);
  EXPECT_EQ(loaded.port, 27660);
  EXPECT_FALSE(loaded.fields.saveStart);
  EXPECT_EQ(loaded.fields.gains[5], 0xff);
  EXPECT_TRUE(loaded.fields.phantom[5]);
  EXPECT_FALSE(loaded.fields.pad[5]);
  // "Pad 6" is not in the key, so this is the default. The save then stores it as 1, beside the
  // values that were there before.
  EXPECT_TRUE(loaded.fields.pad[6]);
  EXPECT_EQ(loaded.fields.localAddress, "127.0.0.1");
  EXPECT_EQ(loaded.fields.slotAddresses[3], "127.0.0.4");

  std::string error;
  // The save writes settings that the key lacked as well: an address left unset becomes an empty
  // REG_SZ, as "TIO_IP_0" shows below.
  ASSERT_TRUE(WriteStoredSettings(loaded.fields, loaded.port, error)) << error;
  const struct {
    const wchar_t* name;
    DWORD type;
    QVariant data;
  } stored[] = {
      {L"SaveStart", REG_DWORD, quint32{0}},   {L"PORT", REG_DWORD, quint32{27660}},
      {L"Werte 5", REG_DWORD, quint32{0xff}},  {L"Phantom 5", REG_DWORD, quint32{1}},
      {L"Pad 5", REG_DWORD, quint32{0}},       {L"Pad 6", REG_DWORD, quint32{1}},
      {L"myIp", REG_SZ, QString("127.0.0.1")}, {L"TIO_IP_3", REG_SZ, QString("127.0.0.4")},
      {L"TIO_IP_0", REG_SZ, QString()},
  };
  for (const auto& value : stored) {
    const windowstest::RawValue raw = ReadRaw(kSubKey, value.name);
    EXPECT_EQ(raw.type, value.type) << QString::fromWCharArray(value.name).toStdString();
    EXPECT_EQ(raw.data, value.data) << QString::fromWCharArray(value.name).toStdString();
  }
  const QStringList names = windowstest::ValueNames(kSubKey);
  EXPECT_TRUE(names.contains("myIp")) << "the stored spelling stays";
  EXPECT_TRUE(names.contains("SaveStart"));
  EXPECT_EQ(names.filter("savestart", Qt::CaseInsensitive).size(), 1);
}

// A value of a type the settings never use is told as the settings file's unreadable lines are,
// and the key is kept aside before the save, so nothing in it is lost.
TEST_F(RegistryTest, AValueOfAnotherTypeIsReportedAndTheKeyKeptAsideBeforeTheSave) {
  // One good value among three bad ones: PORT and "Werte 2" have types that cannot be read at all,
  // while "Werte 3" is a readable text where a number belongs. The two kinds are reported
  // differently.
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"Werte 1", 42));
  ASSERT_TRUE(windowstest::WriteBytes(kSubKey, L"PORT", REG_BINARY, QByteArray("\x0e\x6c", 2)));
  ASSERT_TRUE(windowstest::WriteBytes(kSubKey, L"Werte 2", REG_QWORD, QByteArray(8, '\x01')));
  ASSERT_TRUE(windowstest::WriteText(kSubKey, L"Werte 3", L"loud"));
  ASSERT_TRUE(windowstest::WriteDword(kSubKey, L"SaveStart", 0));

  RegistryKey key;
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  // Opening the key finds only the two unreadable types. The text in "Werte 3" is no fault at this
  // level and shows up only once the settings ask for an integer.
  EXPECT_EQ(key.UnreadableLines().size(), 2U);
  // An unreadable value counts as absent, so the settings fall back to the default port, 27659,
  // rather than fail on it.
  EXPECT_FALSE(key.ValueExists("PORT"));
  EXPECT_EQ(key.ReadInteger("Werte 1"), 42);
  key.CloseKey();

  LoadedSettings loaded;
  const std::vector<std::string> lines = Load(loaded);
  // Unreadable values share one line that announces the keeping aside; a value of the wrong type
  // gets its own line with the default used in its place.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Settings: values \"PORT\" and \"Werte 2\" of "
                       "HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\VELDANE "
                       "cannot be read; the file is kept aside when the settings are saved",
                       "Settings: value Werte 3 has the wrong type; using 10"}));
  EXPECT_TRUE(loaded.keepAside);
  EXPECT_EQ(loaded.port, 27659);
  EXPECT_EQ(loaded.fields.gains[1], 42);

  std::string line;
  // This must come before the save, which would otherwise overwrite the values that could not be
  // read.
  ASSERT_TRUE(KeepSettingsAside(line)) << line;
  // A single subkey under the parent shows that the key was moved, not copied: only the name with
  // the added suffix is left.
  const QStringList kept = windowstest::SubKeys(L"SOFTWARE\\MERLOX SOFT");
  ASSERT_EQ(kept.size(), 1) << kept.join(',').toStdString();
  ASSERT_TRUE(kept.front().startsWith("VELDANE.")) << kept.front().toStdString();
  EXPECT_EQ(line,
            "Settings: HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\VELDANE kept as "
            "HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\" +
                kept.front().toStdString());
  const std::wstring aside = L"SOFTWARE\\MERLOX SOFT\\" + kept.front().toStdWString();
  // The kept key holds the raw types and bytes, including those the settings could not make sense
  // of.
  EXPECT_EQ(ReadRaw(aside, L"PORT").type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(ReadRaw(aside, L"PORT").data, QByteArray("\x0e\x6c", 2));
  EXPECT_EQ(ReadRaw(aside, L"Werte 3").data, QString("loud"));
  EXPECT_FALSE(windowstest::KeyExists(kSubKey));

  std::string error;
  // The save creates the key afresh from the loaded settings: bad values are replaced by defaults
  // in the proper type, while the 42 that could be read survives.
  ASSERT_TRUE(WriteStoredSettings(loaded.fields, loaded.port, error)) << error;
  EXPECT_EQ(ReadRaw(kSubKey, L"PORT").type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ReadRaw(kSubKey, L"PORT").data, quint32{27659});
  EXPECT_EQ(ReadRaw(kSubKey, L"Werte 2").type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ReadRaw(kSubKey, L"Werte 3").data, quint32{10});
  EXPECT_EQ(ReadRaw(kSubKey, L"Werte 1").data, quint32{42});
}

}  // namespace
