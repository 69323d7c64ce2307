/*
 * Runs RegistryKey against real files below a temporary configuration folder. A test opens a key,
 * reads or writes values by name and closes it; CloseKey makes the pending write and returns
 * whether it succeeded. Most checks then look at the file itself or open it again, so they cover
 * what was stored and not just what the object remembers. Failures are provoked by putting folders
 * and plain files in each other's place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/RegistryKey.h"
#include "tests/support/ConfigHome.h"

using platform::RegistryError;
using platform::RegistryKey;
using platform::RegistryTypeMismatch;

namespace {

// FilePathFor drops the SOFTWARE part, makes the middle part a folder and the last part the file
// name, with .conf added.
constexpr char kKey[] = "\\SOFTWARE\\MERLOX SOFT\\VELDANE";

// GoogleTest builds a new fixture for each test, so every test has its own home object.
class RegistryKeyTest : public ::testing::Test {
 protected:
  QString File() const { return home.SettingsFile(); }
  // ASSERT_TRUE leaves only this helper when it fails: the test is marked as failed, but its body
  // runs on.
  void Store(const QByteArray& text) const { ASSERT_TRUE(home.WriteSettingsText(text)); }
  QByteArray Stored() const { return home.SettingsText(); }

  testsupport::ScopedConfigHome home;
};

TEST_F(RegistryKeyTest, KeyPathMapsToAFileUnderTheConfigHomeReadAtEveryOpen) {
  EXPECT_EQ(RegistryKey::FilePathFor(kKey), File().toStdString());
  QTemporaryDir other;
  // The variable changes after a path has already been worked out, so a path kept from the first
  // call would fail the next check.
  qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
  EXPECT_EQ(RegistryKey::FilePathFor(kKey),
            (other.path() + "/MERLOX SOFT/VELDANE.conf").toStdString());
  RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kKey, true));
  key.WriteInteger("PORT", 5);
  ASSERT_TRUE(key.CloseKey());
  EXPECT_TRUE(QFile::exists(other.path() + "/MERLOX SOFT/VELDANE.conf"));
  EXPECT_FALSE(QFile::exists(File()));

  // HOME belongs to the whole process. Both paths are collected first and compared only after it
  // is restored. An empty XDG_CONFIG_HOME must count as unset, and both cases fall back to .config
  // under HOME.
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("HOME", home.Path().toUtf8());
  qputenv("XDG_CONFIG_HOME", "");
  const std::string emptyVariable = RegistryKey::FilePathFor(kKey);
  qunsetenv("XDG_CONFIG_HOME");
  const std::string unsetVariable = RegistryKey::FilePathFor(kKey);
  qputenv("HOME", savedHome);
  const std::string expected = (home.Path() + "/.config/MERLOX SOFT/VELDANE.conf").toStdString();
  EXPECT_EQ(emptyVariable, expected);
  EXPECT_EQ(unsetVariable, expected);
}

TEST_F(RegistryKeyTest, ReadOnlyOpenFailsWithoutAReadableFileAndCreatesNothing) {
  RegistryKey key;
  EXPECT_FALSE(key.OpenKeyReadOnly(kKey));
  EXPECT_FALSE(key.OpenKey(kKey, false));
  EXPECT_FALSE(QDir(home.Path() + "/MERLOX SOFT").exists());
  QDir().mkpath(File());  // a folder where the file should be
  EXPECT_FALSE(key.OpenKeyReadOnly(kKey));
  // After a failed open, asking for a value answers false and does not throw.
  EXPECT_FALSE(key.ValueExists("PORT"));
}

TEST_F(RegistryKeyTest, IntegersAndStringsAreToldApart) {
  {
    // This key is closed and destroyed before the second one opens, so the reads below get their
    // values from the file.
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKey, true));
    key.WriteInteger("PORT", -1);
    key.WriteString("myIp", "192.168.0.5");
    key.WriteString("Number", "14");
    key.WriteBool("On", true);
    key.WriteBool("Off", false);
    ASSERT_TRUE(key.CloseKey());
  }
  const QByteArray text = Stored();
  // The newline in front ties the match to the start of a line; it can be relied on because the
  // header comes first.
  EXPECT_TRUE(text.contains("\n\"PORT\"=dword:ffffffff\n")) << text.constData();
  EXPECT_TRUE(text.contains("\n\"myIp\"=\"192.168.0.5\"\n"));
  EXPECT_TRUE(text.contains("\n\"Number\"=\"14\"\n"));
  EXPECT_TRUE(text.contains("\n\"On\"=dword:00000001\n"));
  EXPECT_TRUE(text.contains("\n\"Off\"=dword:00000000\n"));

  RegistryKey key;
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  EXPECT_EQ(key.ReadInteger("PORT"), -1);
  // Any number other than zero reads as true, even -1.
  EXPECT_TRUE(key.ReadBool("PORT"));
  EXPECT_FALSE(key.ReadBool("Off"));
  EXPECT_EQ(key.ReadString("myIp"), "192.168.0.5");
  // The stored form decides the type: "14" in quotes stays a string although it looks like a
  // number.
  EXPECT_THROW(key.ReadInteger("Number"), RegistryTypeMismatch) << "a string is no integer";
  EXPECT_THROW(key.ReadBool("myIp"), RegistryTypeMismatch);
  EXPECT_THROW(key.ReadString("PORT"), RegistryTypeMismatch);
  EXPECT_FALSE(key.ValueExists("Missing"));
  EXPECT_THROW(key.ReadInteger("Missing"), RegistryError);
  EXPECT_THROW(key.WriteInteger("PORT", 1), RegistryError) << "the key is open read-only";
}

TEST_F(RegistryKeyTest, NamesMatchWithoutRegardToCase) {
  // Two spellings of one name, as a hand-edited file may hold. They have the same value, so the
  // read below does not depend on which one is found.
  Store(
      "\"SaveStart\"=dword:1\n\"SAVESTART\"=dword:1\n\"myip\"=\"10.0.0.1\"\n\"Other\"=\"kept\"\n");
  {
    RegistryKey key;
    ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
    EXPECT_TRUE(key.ValueExists("savestart"));
    EXPECT_EQ(key.ReadInteger("saveSTART"), 1);
    EXPECT_EQ(key.ReadString("MyIp"), "10.0.0.1");
  }
  {
    RegistryKey key;
    ASSERT_TRUE(key.OpenKey(kKey, false));
    // A third spelling must replace both stored ones, and the file then shows the name as it was
    // last written.
    key.WriteBool("Savestart", false);
    key.WriteString("MyIp", "10.0.0.2");
    ASSERT_TRUE(key.CloseKey());
  }
  const QByteArray text = Stored();
  EXPECT_EQ(text.toLower().count("savestart"), 1) << text.constData();
  EXPECT_EQ(text.toLower().count("myip"), 1);
  EXPECT_TRUE(text.contains("\n\"Savestart\"=dword:00000000\n"));
  EXPECT_TRUE(text.contains("\n\"MyIp\"=\"10.0.0.2\"\n"));
  EXPECT_TRUE(text.contains("\n\"Other\"=\"kept\"\n")) << "values not written stay";
}

TEST_F(RegistryKeyTest, AFolderThatCannotBeCreatedFailsTheOpenWithTheFileAndTheReason) {
  // A plain file in the middle of the path makes creating the folders below it fail, whatever
  // rights the user has.
  QFile blocker(home.Path() + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_CONFIG_HOME", (home.Path() + "/plain-file/below").toUtf8());
  RegistryKey key;
  EXPECT_FALSE(key.OpenKey(kKey, true));
  EXPECT_NE(key.LastError().find(home.Path().toStdString() +
                                 "/plain-file/below/MERLOX SOFT/VELDANE.conf"),
            std::string::npos)
      << key.LastError();
  EXPECT_NE(key.LastError().find("Not a directory"), std::string::npos) << key.LastError();
  // A failed open leaves no key to write to, so the write throws and is not silently dropped.
  EXPECT_THROW(key.WriteInteger("PORT", 1), RegistryError);
}

TEST_F(RegistryKeyTest, AWriteThatFailsAtCloseIsReportedWithTheReason) {
  RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kKey, true));
  key.WriteInteger("PORT", 7);
  // The folder goes away and a plain file takes its name before the pending write is made.
  ASSERT_TRUE(QDir(home.Path() + "/MERLOX SOFT").removeRecursively());
  QFile blocker(home.Path() + "/MERLOX SOFT");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(key.CloseKey());
  // The message holds the file, a colon and the system's reason.
  EXPECT_NE(key.LastError().find("VELDANE.conf: "), std::string::npos) << key.LastError();
  EXPECT_NE(key.LastError().find("Not a directory"), std::string::npos) << key.LastError();
}

// A folder took the file's place before the save: the rename fails after the new file was written.
TEST_F(RegistryKeyTest, AReplaceThatFailsLeavesWhatWasThereAndNoNewFile) {
  Store("\"PORT\"=dword:1\n");
  RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kKey, false));
  key.WriteInteger("PORT", 2);
  ASSERT_TRUE(QFile::remove(File()));
  ASSERT_TRUE(QDir().mkpath(File() + "/inside"));
  EXPECT_FALSE(key.CloseKey());
  // LastReason gives the system's text alone, without the file name that LastError puts before it.
  EXPECT_EQ(key.LastReason(), "Is a directory");
  const QDir folder(home.Path() + "/MERLOX SOFT");
  // Hidden entries are listed too, so a temporary file left behind by the failed save would show
  // up here.
  EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"VELDANE.conf"});
  EXPECT_TRUE(QFileInfo(File() + "/inside").isDir());
}

TEST_F(RegistryKeyTest, ASaveKeepsTheFilesPermissionsAndWritesThroughALinkToIt) {
  const QString real = home.Path() + "/elsewhere.conf";
  QDir().mkpath(home.Path() + "/MERLOX SOFT");
  // The link is made before its target exists; Store then creates the target through it.
  ASSERT_TRUE(QFile::link(real, File()));
  Store("\"PORT\"=dword:1\n");
  // Owner-only rights differ from the usual default for new files, so a save that did not carry
  // them over would be noticed.
  ASSERT_EQ(::chmod(real.toLocal8Bit().constData(), 0600), 0);
  RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kKey, false));
  key.WriteInteger("PORT", 2);
  ASSERT_TRUE(key.CloseKey()) << key.LastError();
  // Renaming a new file over the link itself would leave a plain file here and the real one
  // unchanged.
  EXPECT_EQ(QFileInfo(File()).symLinkTarget(), real);
  struct stat saved {};
  ASSERT_EQ(::stat(real.toLocal8Bit().constData(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 0777, 0600u);
  QFile file(real);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"PORT\"=dword:00000002\n"));
}

TEST_F(RegistryKeyTest, EveryOpenSeesTheFileAsItIsNow) {
  // Rewrites of equal size in quick succession, which a cache keyed on size and time would miss.
  Store("\"PORT\"=dword:1\n");
  RegistryKey key;
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  EXPECT_EQ(key.ReadInteger("PORT"), 1);
  key.CloseKey();
  Store("\"PORT\"=dword:2\n");
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  EXPECT_EQ(key.ReadInteger("PORT"), 2);
  key.CloseKey();
  Store("\"PORT\"=dword:3\n");
  ASSERT_TRUE(key.OpenKey(kKey, false));
  // PORT became 3 in the file after this object had last read it as 2. Writing only "Other" must
  // not bring the old number back.
  key.WriteInteger("Other", 4);
  ASSERT_TRUE(key.CloseKey());
  ASSERT_TRUE(key.OpenKeyReadOnly(kKey));
  EXPECT_EQ(key.ReadInteger("PORT"), 3) << "a save keeps what it did not write";
  EXPECT_EQ(key.ReadInteger("Other"), 4);
}

}  // namespace
