/*
 * Checks the two functions that turn a settings map into text and back. FormatRegistryText writes
 * a comment header and one typed line per value, and can take an earlier text whose comments it
 * carries over. ParseRegistryText rebuilds the map and, when given a list, reports the lines it
 * could not read. The tests compare exact lines, then feed the output of one function into the
 * other, then try damaged and hand-edited input.
 */
#include <gtest/gtest.h>

#include "platform/RegistryFileFormat.h"

using platform::FormatRegistryText;
using platform::ParseRegistryText;

namespace {

// Shows the type beside the value, so a failed comparison tells the integer 14 from the string
// "14".
std::string Dump(const QSettings::SettingsMap& values) {
  std::string out;
  for (auto it = values.begin(); it != values.end(); ++it)
    out += "[" + it.key().toStdString() + "]=" + it.value().typeName() + ":" +
           it.value().toString().toStdString() + "\n";
  return out;
}

}  // namespace

TEST(RegistryFileFormat, WritesOneTypedLinePerValueInNaturalOrder) {
  QSettings::SettingsMap values;
  values.insert("PORT", 14);
  values.insert("myIp", QString("192.168.0.5"));
  values.insert("Pad 10", 1);
  values.insert("Pad 2", 0);
  values.insert("Back", -1);
  const QByteArray text = FormatRegistryText(values);
  const QList<QByteArray> lines = text.split('\n');
  // The header and five values make six lines. Each ends in a newline, so the split adds a
  // seventh, empty piece.
  ASSERT_EQ(lines.size(), 7) << text.constData();
  EXPECT_TRUE(lines[0].startsWith(';'));
  // Sorting ignores case and compares digits as numbers: plain byte order would put PORT before
  // both pads and "Pad 10" before "Pad 2". A negative number is written as its 32-bit two's
  // complement.
  EXPECT_EQ(lines[1], "\"Back\"=dword:ffffffff");
  EXPECT_EQ(lines[2], "\"myIp\"=\"192.168.0.5\"");
  EXPECT_EQ(lines[3], "\"Pad 2\"=dword:00000000");
  EXPECT_EQ(lines[4], "\"Pad 10\"=dword:00000001");
  EXPECT_EQ(lines[5], "\"PORT\"=dword:0000000e");
  EXPECT_EQ(lines[6], "");
}

TEST(RegistryFileFormat, StringsSurviveARoundTripWhateverTheyHold) {
  const QStringList texts = {"",
                             "plain",
                             "a \"quoted\" word",
                             "back\\slash\\",
                             "two\nlines\r\n",
                             "tab\there",
                             QString("bell") + QChar(7) + QChar(0x7f),
                             "Grüße ☃ 𝄞",
                             " padded ",
                             "=dword:00000001",
                             "\\u0041"};
  QSettings::SettingsMap values;
  // The index keeps the names distinct and gives the empty text a name, "0". Each awkward text is
  // thus tried inside a name as well as in a value.
  for (int i = 0; i < texts.size(); ++i) values.insert(texts[i] + QString::number(i), texts[i]);
  values.insert("Grüße \"name\"\n", QString("names are quoted the same way"));
  const QByteArray text = FormatRegistryText(values);
  EXPECT_EQ(text.count('\n'), values.size() + 1) << "every value stays on one line";
  const QSettings::SettingsMap back = ParseRegistryText(text);
  EXPECT_EQ(back, values) << Dump(back) << "wanted\n" << Dump(values);
  // Text that looks like a number entry, such as "=dword:00000001", must still come back as a
  // string.
  for (const QVariant& value : back) EXPECT_EQ(value.typeId(), QMetaType::QString);
}

TEST(RegistryFileFormat, ReadsWhatItCanAndSkipsDamagedLines) {
  const QByteArray text =
      "; comment\r\n"
      "# another\n"
      "\n"
      "  \"Werte 1\" = dword:12C  \r\n"
      "\"Werte 2\"=dword:FFFFFFFF\n"
      "\"Werte 3\"=dword:100000000\n"  // nine digits
      "\"Werte 4\"=dword:\n"
      "\"Werte 5\"=dword:12g4\n"
      "\"Werte 6\"=44\n"
      "\"myIp\"=\"10.0.0.1\"\n"
      "\"TIO_IP_0\"=\"unterminated\n"
      "\"TIO_IP_1\"=\"bad\\q escape\"\n"
      "\"TIO_IP_2\"=\"short \\u00\"\n"
      "\"TIO_IP_3\"=\"text\" trailing\n"
      "\"a/b\\\\c\"=dword:2\n"
      "\"\"=dword:1\n"
      "no quotes=dword:1\n"
      "\"PORT\"dword:1\n"
      "\"Pad 0\"=dword:1\n"
      "\"Pad 0\"=dword:0\n"
      "\"Phantom 7\"=dword:1";  // no final newline
  // The length is given because the data holds a zero byte, at which a plain C string would end.
  const QByteArray binary("\xff\xfe\x00\x01 binary\n", 12);
  std::vector<platform::UnreadableLine> unreadable;
  const QSettings::SettingsMap values = ParseRegistryText(binary + text, &unreadable);
  const std::vector<platform::UnreadableLine> unreadableWanted = {
      {1, ""},          {7, "Werte 3"},   {8, "Werte 4"},   {9, "Werte 5"},
      {10, "Werte 6"},  {12, "TIO_IP_0"}, {13, "TIO_IP_1"}, {14, "TIO_IP_2"},
      {15, "TIO_IP_3"}, {17, ""},         {18, ""},         {19, "PORT"}};
  EXPECT_EQ(unreadable, unreadableWanted) << "numbered from 1, named when the name can be read";
  QSettings::SettingsMap expected;
  // Hex 12C is 256 + 32 + 12 = 300. Fewer than eight digits, spaces around the parts and a
  // carriage return are all accepted.
  expected.insert("Werte 1", 300);
  expected.insert("Werte 2", -1);
  expected.insert("myIp", QString("10.0.0.1"));
  // The later of two lines with the same name wins, here 0 over 1.
  expected.insert("Pad 0", 0);
  expected.insert("Phantom 7", 1);
  expected.insert("a/b\\c", 2);
  EXPECT_EQ(values, expected) << Dump(values);
  EXPECT_EQ(values.value("Werte 1").typeId(), QMetaType::Int);
}

// An admin's notes stay where they were written, through any number of saves.
TEST(RegistryFileFormat, CommentLinesSurviveASave) {
  const QByteArray edited =
      "; Vorenta settings: \"name\"=dword:<hex> or \"name\"=\"text\"\n"
      "# stage left rack\r\n"
      "\"tio_ip_0\"=\"10.0.0.31\"\n"
      "\n"
      "; console on the FOH desk\n"
      "\"PORT\"=dword:00006c0b\n"
      "; was the old unit\n"
      "\"Gone\"=dword:1\n"
      "\"Werte 1\"=dword:zz\n"
      "  ; the end\n";
  QSettings::SettingsMap values;
  values.insert("TIO_IP_0", QString("10.0.0.32"));
  values.insert("PORT", 27659);
  values.insert("Werte 1", 10);
  // Notes and blank lines move with the value below them, so the rack note follows TIO_IP_0 behind
  // PORT. The note above "Gone" has lost its value and goes to the end.
  const QByteArray wanted =
      "; Vorenta settings: \"name\"=dword:<hex> or \"name\"=\"text\"\n"
      "\n"
      "; console on the FOH desk\n"
      "\"PORT\"=dword:00006c0b\n"
      "# stage left rack\n"
      "\"TIO_IP_0\"=\"10.0.0.32\"\n"
      "\"Werte 1\"=dword:0000000a\n"
      "; was the old unit\n"
      "  ; the end\n";
  const QByteArray saved = FormatRegistryText(values, edited);
  EXPECT_EQ(saved.toStdString(), wanted.toStdString());
  EXPECT_EQ(FormatRegistryText(values, saved).toStdString(), wanted.toStdString())
      << "the header is not doubled, nor are the notes";
  EXPECT_EQ(ParseRegistryText(saved), values);
}
