/*
 * Checks how settings are read, written and kept aside, using a real file in a temporary config
 * home. Registry-style text goes through ReadStoredSettings into the fixture's fields and port,
 * and back to disk through WriteStoredSettings, after which the tests compare the parsed values or
 * the raw bytes. Save writes whatever fields and port hold at that moment, so Load has to come
 * first wherever stored values should survive. For a file that cannot be read whole the order is
 * Read, KeepSettingsAside, Save, because the save puts a new file at the same path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "controller/SettingsStore.h"
#include "platform/RegistryFileFormat.h"
#include "tests/support/ConfigHome.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  QString File() const { return home.SettingsFile(); }
  void Store(const QByteArray& text) const { ASSERT_TRUE(home.WriteSettingsText(text)); }
  QByteArray Text() const { return home.SettingsText(); }
  // The map's keys are case-sensitive, while the store matches names in any case, so a test can
  // tell which spelling was written.
  QSettings::SettingsMap Stored() const { return platform::ParseRegistryText(Text()); }

  // Clears the log first, so it holds only the lines of the latest load. The keep-aside answer is
  // dropped here; tests that need it call Read.
  void Load() {
    log.clear();
    Read([this](const std::string& line) { log.push_back(line); });
  }
  // Takes what the store read; true when it must keep the file aside.
  bool Read(const SettingsLog& to) {
    const LoadedSettings loaded = ReadStoredSettings(to);
    fields = loaded.fields;
    port = loaded.port;
    return loaded.keepAside;
  }
  void Save() {
    std::string error;
    ASSERT_TRUE(WriteStoredSettings(fields, port, error)) << error;
  }

  testsupport::ScopedConfigHome home;
  StoredSettings fields;
  // 0 is not a valid port, so a test that finds another number knows that the load set it.
  int port = 0;
  std::vector<std::string> log;
};

TEST_F(SettingsStoreTest, FirstStartUsesPort14AndGain0ThenSavesEveryValue) {
  // Filled with values that differ from the first-start defaults, so the zeros below prove that
  // the load overwrote every channel.
  fields.gains.fill(99);
  fields.pad.fill(true);
  Load();
  // Without a file the defaults are port 14, gain 0 and pad off. They differ from those for a
  // value missing in an existing file: port 27659, gain 10 and pad on.
  EXPECT_EQ(port, 14);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(fields.gains[n], 0);
    EXPECT_FALSE(fields.phantom[n]);
    EXPECT_FALSE(fields.pad[n]);
  }
  EXPECT_FALSE(fields.saveStart);
  EXPECT_EQ(fields.localAddress, "");
  for (const auto& ip : fields.slotAddresses) EXPECT_EQ(ip, "");
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(QFile::exists(File())) << "loading creates nothing";

  Save();
  const QSettings::SettingsMap stored = Stored();
  // 201 values: gain, phantom and pad for 64 channels, then PORT, Savestart and MyIp, four slot
  // addresses, and AutoReconnect with UpdateValueDisplay. WindowWidth and ConsoleAllow are written
  // only when they were loaded, so they do not count here.
  EXPECT_EQ(stored.size(), 64 * 3 + 3 + 4 + 2);
  EXPECT_EQ(stored.value("AutoReconnect"), QVariant(1));
  EXPECT_EQ(stored.value("UpdateValueDisplay"), QVariant(1));
  EXPECT_FALSE(stored.contains("WindowWidth")) << "no window size was loaded";
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(stored.value(QString("Werte %1").arg(n)), QVariant(0));
    EXPECT_EQ(stored.value(QString("Phantom %1").arg(n)), QVariant(0));
    EXPECT_EQ(stored.value(QString("Pad %1").arg(n)), QVariant(0));
  }
  EXPECT_EQ(stored.value("PORT"), QVariant(14));
  EXPECT_EQ(stored.value("Savestart"), QVariant(0));
  EXPECT_EQ(stored.value("MyIp"), QVariant(QString()));
  EXPECT_TRUE(Text().contains("\n\"TIO_IP_3\"=\"\"\n")) << "an empty slot is written, not left out";
  EXPECT_FALSE(stored.contains("ConsoleAllow")) << "no ConsoleAllow was loaded";

  // The file now exists with Savestart 0, so the stored channels are read: gain 0 comes from the
  // file, as a missing gain would give 10.
  Load();
  EXPECT_EQ(port, 14);
  EXPECT_FALSE(fields.saveStart) << "from the second start on the stored values are read";
  EXPECT_EQ(fields.gains[0], 0);
}

TEST_F(SettingsStoreTest, StoredValuesLoadAndAreWrittenBack) {
  Store(
      "\"SaveStart\"=dword:00000000\n"
      "\"Werte 0\"=dword:0000012c\n"  // 300
      "\"Werte 1\"=dword:ffffffff\n"  // -1
      "\"Werte 2\"=dword:0000002a\n"
      "\"Phantom 2\"=dword:00000001\n"
      "\"Pad 2\"=dword:00000002\n"
      "\"Pad 3\"=dword:00000000\n"
      "\"PORT\"=dword:0000fffe\n"
      "\"myIp\"=\"192.168.0.5\"\n"
      "\"TIO_IP_0\"=\"192.168.0.20\"\n"
      "\"TIO_IP_3\"=\"192.168.0.23\"\n"
      "\"ConsoleAllow\"=\"192.168.0.0/24 10.1.1.1\"\n");
  Load();
  EXPECT_TRUE(log.empty());
  // A gain keeps only the low byte of the stored number: 300 is 0x12c, which leaves 0x2c or 44,
  // and ffffffff leaves 0xff or 255.
  EXPECT_EQ(fields.gains[0], 44);
  EXPECT_EQ(fields.gains[1], 255);
  EXPECT_EQ(fields.gains[2], 42);
  EXPECT_EQ(fields.gains[3], 10) << "a missing gain is 10";
  EXPECT_TRUE(fields.phantom[2]);
  EXPECT_FALSE(fields.phantom[3]);
  // Any stored pad number other than 0 means on, so 2 loads as true.
  EXPECT_TRUE(fields.pad[2]);
  EXPECT_FALSE(fields.pad[3]);
  EXPECT_TRUE(fields.pad[4]) << "a missing pad is on";
  EXPECT_EQ(port, 65534);
  EXPECT_EQ(fields.localAddress, "192.168.0.5");
  EXPECT_EQ(fields.slotAddresses[0], "192.168.0.20");
  EXPECT_EQ(fields.slotAddresses[1], "");
  EXPECT_EQ(fields.slotAddresses[3], "192.168.0.23");
  EXPECT_EQ(fields.consoleAllow, "192.168.0.0/24 10.1.1.1");

  Save();
  const QSettings::SettingsMap stored = Stored();
  // The save writes the narrowed gain, so 300 in the file becomes 44 and does not come back.
  EXPECT_EQ(stored.value("Werte 0"), QVariant(44));
  EXPECT_EQ(stored.value("Werte 1"), QVariant(255));
  EXPECT_EQ(stored.value("Pad 2"), QVariant(1)) << "a pad of 2 is written back as 1";
  EXPECT_EQ(stored.value("PORT"), QVariant(65534));
  EXPECT_EQ(stored.value("Savestart"), QVariant(0));
  EXPECT_EQ(stored.value("TIO_IP_1"), QVariant(QString()));
  EXPECT_EQ(stored.value("ConsoleAllow"), QVariant(QString("192.168.0.0/24 10.1.1.1")));
  // The save writes the names as Savestart and MyIp. The spellings that were loaded must be gone,
  // or the file would hold two entries for one value.
  EXPECT_FALSE(stored.contains("SaveStart"));
  EXPECT_FALSE(stored.contains("myIp"));
}

TEST_F(SettingsStoreTest, NamesThatDifferOnlyInCaseAreOneValue) {
  // Numbers after dword: are hexadecimal and may have fewer than eight digits: 21 is 33 and 99 is
  // 153.
  Store("\"savestart\"=dword:0\n\"MYIP\"=\"10.0.0.7\"\n\"werte 5\"=dword:21\n\"port\"=dword:99\n");
  Load();
  EXPECT_FALSE(fields.saveStart);
  EXPECT_EQ(fields.localAddress, "10.0.0.7");
  EXPECT_EQ(fields.gains[5], 0x21);
  EXPECT_EQ(port, 0x99);
  Save();
  // Lower-casing the text makes the count catch every spelling of a name. A count of 1 shows that
  // the old entry was replaced and not joined by a second one. The quotes belong to the search
  // text, so a name is not found inside a longer one.
  const QByteArray text = Text().toLower();
  for (const char* name : {"\"savestart\"", "\"myip\"", "\"werte 5\"", "\"port\""})
    EXPECT_EQ(text.count(name), 1) << name << " in\n" << text.constData();
  const QSettings::SettingsMap stored = Stored();
  EXPECT_EQ(stored.value("Savestart"), QVariant(0));
  EXPECT_EQ(stored.value("MyIp"), QVariant(QString("10.0.0.7")));
  EXPECT_EQ(stored.value("Werte 5"), QVariant(0x21));
}

TEST_F(SettingsStoreTest, WithoutSaveStartTheStoredChannelsAreNotRead) {
  Store("\"Werte 0\"=dword:28\n\"Phantom 0\"=dword:1\n\"Pad 0\"=dword:0\n\"PORT\"=\"text\"\n");
  Load();
  // A missing SaveStart counts as on, and then the channels take their defaults whatever the file
  // says: the stored gain of 0x28, or 40, loads as 10.
  EXPECT_TRUE(fields.saveStart);
  for (int n = 0; n < 64; ++n) {
    EXPECT_EQ(fields.gains[n], 10);
    EXPECT_FALSE(fields.phantom[n]);
    EXPECT_TRUE(fields.pad[n]);
  }
  Save();
  const QSettings::SettingsMap stored = Stored();
  // The save then replaces the stored channels with these defaults, so the gain of 40 is lost from
  // the file too.
  EXPECT_EQ(stored.value("Werte 0"), QVariant(10));
  EXPECT_EQ(stored.value("Phantom 0"), QVariant(0));
  EXPECT_EQ(stored.value("Pad 0"), QVariant(1));
  EXPECT_EQ(stored.value("Savestart"), QVariant(1));
}

TEST_F(SettingsStoreTest, AValueOfTheWrongTypeTakesItsDefaultAndIsReported) {
  // SaveStart has to be 0 here; otherwise the channel values would not be read and their wrong
  // types would go unreported.
  Store(
      "\"SaveStart\"=dword:0\n"
      "\"Werte 3\"=\"loud\"\n"
      "\"Werte 4\"=dword:7\n"
      "\"Pad 3\"=\"yes\"\n"
      "\"PORT\"=\"14\"\n"
      "\"myIp\"=dword:1\n"
      "\"TIO_IP_1\"=\"10.0.0.9\"\n"
      "\"ConsoleAllow\"=dword:5\n");
  Load();
  EXPECT_EQ(fields.gains[3], 10);
  EXPECT_TRUE(fields.pad[3]);
  EXPECT_EQ(fields.gains[4], 7);
  // The text "14" is not converted to a number, so the port falls back to 27659.
  EXPECT_EQ(port, 27659);
  EXPECT_EQ(fields.localAddress, "");
  EXPECT_EQ(fields.slotAddresses[1], "10.0.0.9");
  EXPECT_EQ(fields.consoleAllow, "");
  // The whole vector is compared, so the number of lines and their order count as well: channels
  // first, then the port, the local address and the console list.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Settings: value Werte 3 has the wrong type; using 10",
                     "Settings: value Pad 3 has the wrong type; using 1",
                     "Settings: value PORT has the wrong type; using 27659",
                     "Settings: value myIp has the wrong type; using an empty text",
                     "Settings: value ConsoleAllow has the wrong type; using an empty text",
                 }));
  Save();
  const QSettings::SettingsMap stored = Stored();
  EXPECT_EQ(stored.value("PORT"), QVariant(27659));
  EXPECT_EQ(stored.value("Werte 3"), QVariant(10));
}

TEST_F(SettingsStoreTest, ACorruptFileLoadsWhatItCan) {
  static const char binary[] = "\"SaveStart\"=dword:0\n\x00\x01\xff\xfe garbage\n=\n\"\n\"\"\"\n";
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The 1 taken off is the terminating zero.
  QByteArray junk(binary, sizeof binary - 1);
  // One good line between the damaged ones: Werte 9 must still load, while PORT has digits that
  // are not hexadecimal and TIO_IP_2 lacks its closing quote.
  junk += "\"Werte 9\"=dword:11\n\"PORT\"=dword:zz\n\"TIO_IP_2\"=\"10.0.0.3\n";
  // The last line has no line end, yet its value must be read.
  junk += QByteArray(5000, '\x80') + "\n\"Phantom 9\"=dword:1";
  Store(junk);
  Load();
  EXPECT_FALSE(fields.saveStart);
  EXPECT_EQ(fields.gains[9], 0x11);
  EXPECT_TRUE(fields.phantom[9]);
  // A damaged PORT line counts as a missing value and gives the default for an existing file.
  EXPECT_EQ(port, 27659);
  EXPECT_EQ(fields.slotAddresses[2], "");
  Save();
  EXPECT_EQ(Stored().size(), 64 * 3 + 3 + 4 + 2) << "the save leaves a clean file";
}

TEST_F(SettingsStoreTest, AutoReconnectIsOnUnlessItsStoredNumberIsZero) {
  struct Case {
    QByteArray text;
    int loaded;
    std::vector<std::string> log;
  };
  // A missing value gives 1 without a log line, a stored 0 gives 0, the name matches in any case,
  // and a text gives 1 with a log line.
  const std::vector<Case> cases = {
      {"\"PORT\"=dword:1000\n", 1, {}},
      {"\"AutoReconnect\"=dword:0\n", 0, {}},
      {"\"autoreconnect\"=dword:1\n", 1, {}},
      {"\"AutoReconnect\"=\"no\"\n",
       1,
       {"Settings: value AutoReconnect has the wrong type; using 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    Store(c.text);
    Load();
    EXPECT_EQ(fields.autoReconnect, c.loaded);
    EXPECT_EQ(log, c.log);
    Save();
    EXPECT_EQ(Stored().value("AutoReconnect"), QVariant(c.loaded));
  }
}

// One way to spoil the settings file. The expected port shows how far the reading got: 14 when the
// path cannot be read at all, 27659 when it is read but yields no PORT, and 99 (dword 63) when the
// PORT line is intact beside damaged ones.
struct BadFile {
  const char* name;
  std::function<void(const QString& file)> make;
  std::string problem;  // the start-up line between "Settings: " and the kept-aside note
  int port;
};

// A file that cannot be read whole is reported, and kept aside before the save replaces it.
TEST_F(SettingsStoreTest, ABadFileIsReportedAndKeptAsideBeforeTheSave) {
  const std::string file = SettingsFilePath();
  const QString folder = home.Path() + "/MERLOX SOFT";
  const std::vector<BadFile> cases = {
      {"binary garbage",
       [&](const QString&) { Store(QByteArray("\x00\x01\xff\xfe\n\x80\x81", 7)); },
       "no value can be read from " + file, 27659},
      {"a folder in its place",
       [](const QString& path) {
         // The folder gets a file inside, so what is kept aside here is a folder with contents.
         QDir().mkpath(path);
         QFile inside(path + "/inside");
         ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
       },
       "cannot read " + file + ": Is a directory", 14},
      {"a symbolic link loop",
       [](const QString& path) {
         // Only the parent folder is made. The link then points at its own path, so opening it
         // never reaches a file.
         QDir().mkpath(QFileInfo(path).path());
         ASSERT_EQ(::symlink(path.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
       },
       "cannot read " + file + ": Too many levels of symbolic links", 14},
      {"a line that cannot be read",
       [&](const QString&) { Store("\"PORT\"=dword:00000063\n\"Werte 1\"=dword:zz\n"); },
       "line 2 (\"Werte 1\") of " + file + " cannot be read", 99},
      {"lines that cannot be read",
       [&](const QString&) {
         QByteArray text = "\"PORT\"=dword:00000063\n\"Werte 1\"=dword:zz\nnoise\n";
         for (int n = 0; n < 10; ++n) text += "\"Pad " + QByteArray::number(n) + "\"=1\n";
         Store(text);
       },
       "lines 2 (\"Werte 1\"), 3, 4 (\"Pad 0\"), 5 (\"Pad 1\"), 6 (\"Pad 2\"), 7 (\"Pad 3\"), "
       "8 (\"Pad 4\"), 9 (\"Pad 5\"), 10 (\"Pad 6\"), 11 (\"Pad 7\") and 2 more of " +
           file + " cannot be read",
       99},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file together with its kept copy, so that exactly one copy can
    // be expected below.
    QDir(folder).removeRecursively();
    c.make(File());
    // Taken before the read, so the later comparison covers both reading and keeping aside.
    const testsupport::PathPlace before = testsupport::PathPlace::Of(File());
    log.clear();
    EXPECT_TRUE(Read([this](const std::string& line) { log.push_back(line); }));
    EXPECT_EQ(port, c.port);
    // This must be the only line: values that fall back to defaults because of the damage are not
    // reported one by one.
    EXPECT_EQ(log,
              std::vector<std::string>{"Settings: " + c.problem +
                                       "; the file is kept aside when the settings are saved"});

    std::string line;
    ASSERT_TRUE(KeepSettingsAside(line));
    const QStringList kept = home.KeptSettingsCopies();
    ASSERT_EQ(kept.size(), 1) << "named with the time";
    EXPECT_EQ(line, "Settings: " + file + " kept as " + kept.front().toStdString());
    EXPECT_TRUE(testsupport::PathPlace::Of(kept.front()) == before) << "intact";
    Save();
    EXPECT_EQ(Stored().value("PORT"), QVariant(c.port)) << "a clean file in its place";
  }
}

// Copies kept earlier in the same second (and the next ones, should the keep fall there) stay.
TEST_F(SettingsStoreTest, AKeptCopyNeverReplacesAnEarlierOne) {
  Store("\"Werte 1\"=dword:zz\n");
  const QDateTime now = QDateTime::currentDateTime();
  QStringList earlier;
  // Takes the names for the current second and the next two, so a keep within that time finds its
  // first choice of name in use.
  for (int second = 0; second <= 2; ++second) {
    earlier << File() + "." + now.addSecs(second).toString("yyyyMMdd-HHmmss");
    QFile copy(earlier.back());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("earlier copy");
  }
  EXPECT_TRUE(Read({}));
  std::string line;
  ASSERT_TRUE(KeepSettingsAside(line));
  for (const QString& path : earlier) {
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(copy.readAll(), "earlier copy") << path.toStdString();
  }
  const QStringList kept = home.KeptSettingsCopies();
  // Three earlier copies and the new one, which gets "-2" after the time because the plain name is
  // taken.
  ASSERT_EQ(kept.size(), 4);
  EXPECT_TRUE(line.ends_with("-2")) << line;
}

TEST_F(SettingsStoreTest, AGoodFileOrNoneIsNeitherReportedNorKeptAside) {
  Load();
  EXPECT_TRUE(log.empty());
  Save();
  EXPECT_FALSE(Read({})) << "the file just saved reads whole";
  std::string line = "untouched";
  EXPECT_TRUE(KeepSettingsAside(line));
  QDir(home.Path() + "/MERLOX SOFT").removeRecursively();
  line.clear();
  // With no file there the call still succeeds, and the empty line tells the caller that nothing
  // was kept.
  EXPECT_TRUE(KeepSettingsAside(line)) << "nothing there, nothing to keep";
  EXPECT_EQ(line, "");
}

TEST_F(SettingsStoreTest, TheFileIsReplacedNeverRewrittenInPlace) {
  Store("\"SaveStart\"=dword:0\n\"Werte 0\"=dword:1\n");
  // A hard link is a second name for the same file on disk. A save that wrote in place would
  // change what this name shows; replacing the file leaves the old contents here. The link lies
  // outside the settings folder, so it is not counted below.
  const QString link = home.Path() + "/old-settings";
  ASSERT_EQ(::link(File().toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  Load();
  fields.gains[0] = 77;
  Save();
  EXPECT_EQ(Stored().value("Werte 0"), QVariant(77));
  QFile old(link);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "\"SaveStart\"=dword:0\n\"Werte 0\"=dword:1\n");
  const QStringList files = QDir(home.Path() + "/MERLOX SOFT").entryList(QDir::Files);
  EXPECT_EQ(files.size(), 1) << "no temporary or lock file is left: "
                             << files.join(' ').toStdString();
}

TEST_F(SettingsStoreTest, AFolderThatCannotBeWrittenFailsTheSaveWithThePathAndReason) {
  QFile blocker(home.Path() + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_CONFIG_HOME", (home.Path() + "/plain-file").toUtf8());
  const std::string path = home.Path().toStdString() + "/plain-file/MERLOX SOFT/VELDANE.conf";
  // The path follows XDG_CONFIG_HOME at the time of the call, so changing the variable takes
  // effect without a new fixture.
  EXPECT_EQ(SettingsFilePath(), path);
  std::string error;
  EXPECT_FALSE(WriteStoredSettings(fields, port, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

// The file's hex form stays; a number that comes out as no port is said to be one, with the
// likely mistake spelt out, and the port falls back to the default.
TEST_F(SettingsStoreTest, APortOutsideOneTo65535IsReportedAndTheDefaultUsed) {
  struct Case {
    QByteArray stored;
    int port;
    std::string line;  // empty: nothing to report
  };
  const std::vector<Case> cases = {
      {"dword:00006c0b", 27659, ""},
      {"dword:1", 1, ""},
      {"dword:ffff", 65535, ""},
      {"dword:27659", 27659,
       "Settings: PORT dword:00027659 is 161369, not a port from 1 to 65535 (dword numbers are "
       "hexadecimal: 27659 is dword:00006c0b); using 27659"},
      {"dword:0", 27659,
       "Settings: PORT dword:00000000 is 0, not a port from 1 to 65535; using 27659"},
      {"dword:10000", 27659,
       "Settings: PORT dword:00010000 is 65536, not a port from 1 to 65535 (dword numbers are "
       "hexadecimal: 10000 is dword:00002710); using 27659"},
      {"dword:ffffffff", 27659,
       "Settings: PORT dword:ffffffff is 4294967295, not a port from 1 to 65535; using 27659"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    Store("\"PORT\"=" + c.stored + "\n");
    Load();
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(log, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST_F(SettingsStoreTest, CommentLinesSurviveTheSave) {
  Store(
      "# the show PC at the FOH desk\n\"PORT\"=dword:00006c0b\n; rack left\n"
      "\"TIO_IP_0\"=\"10.0.0.31\"\n; spare\n");
  Load();
  fields.slotAddresses[0] = "10.0.0.32";
  Save();
  const QByteArray text = Text();
  // Each search text spans a comment and the value line below it, so it is found only if the two
  // stayed together.
  const qsizetype foh = text.indexOf("# the show PC at the FOH desk\n\"PORT\"=dword:00006c0b\n");
  const qsizetype rack = text.indexOf("; rack left\n\"TIO_IP_0\"=\"10.0.0.32\"\n");
  EXPECT_GE(foh, 0) << text.toStdString();
  EXPECT_GT(rack, foh) << text.toStdString();
  // The save adds many values that the file did not have, and they must go in before the closing
  // comment.
  EXPECT_TRUE(text.endsWith("; spare\n")) << text.toStdString();
  EXPECT_EQ(Stored().size(), 64 * 3 + 3 + 4 + 2) << "every value is written as before";
}

}  // namespace
