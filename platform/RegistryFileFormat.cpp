/*
 * Converts settings between a QSettings map and a text of one quoted name and value per line,
 * where integers are 32-bit hex and all else is quoted text. Reading goes line by line through
 * ParseLine, ReadQuoted and ReadValue; a bad line is skipped and can be reported, without stopping
 * the rest. Writing sorts the names and puts the comments of the previous text back above their
 * values. Quoted and ReadQuoted must stay in step, as must FormattedValue and ReadValue, or a
 * saved value will not read back the same.
 */
#include "platform/RegistryFileFormat.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform {
namespace {

// CommentsOf finds this line by its exact text and drops it, so that saving does not pile up
// headers. After a change of wording, the old line in existing files would be kept as an ordinary
// comment.
constexpr char kHeader[] = "; Vorenta settings: \"name\"=dword:<hex> or \"name\"=\"text\"\n";

int HexDigit(QChar c) {
  if (c >= '0' && c <= '9') return c.unicode() - '0';
  if (c >= 'a' && c <= 'f') return c.unicode() - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c.unicode() - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at pos; on success pos is just past the closing quote.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  QString text;
  for (++pos; pos < line.size(); ++pos) {
    const QChar c = line[pos];
    if (c == '"') {
      ++pos;
      return text;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash as the last character escapes nothing, so the text is unreadable.
    if (++pos >= line.size()) return std::nullopt;
    switch (line[pos].unicode()) {
      case '\\':
        text += '\\';
        break;
      case '"':
        text += '"';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u': {
        // pos is on the 'u', and the fourth digit after it must still be inside the line.
        if (pos + 4 >= line.size()) return std::nullopt;
        char16_t code = 0;
        for (int i = 1; i <= 4; ++i) {
          const int digit = HexDigit(line[pos + i]);
          if (digit < 0) return std::nullopt;
          code = static_cast<char16_t>(code * 16 + digit);
        }
        text += QChar(code);
        // Stops on the last digit; the loop's own step moves past it.
        pos += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Eight hex digits fill 32 bits, so the value cannot overflow. ffffffff comes back as -1, which
// FormattedValue writes as ffffffff again.
std::optional<int> ReadDword(const QString& digits) {
  if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const QChar c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return static_cast<int>(value);
}

std::optional<QVariant> ReadValue(const QString& text) {
  if (text.startsWith(QLatin1String("dword:"))) {
    if (auto number = ReadDword(text.mid(6))) return QVariant(*number);
    return std::nullopt;
  }
  qsizetype pos = 0;
  auto quoted = ReadQuoted(text, pos);
  // Anything after the closing quote makes the value unreadable.
  if (!quoted || pos != text.size()) return std::nullopt;
  return QVariant(*quoted);
}

bool IsComment(const QString& trimmedLine) {
  return trimmedLine.isEmpty() || trimmedLine.startsWith(';') || trimmedLine.startsWith('#');
}

// The lines of a file; a final newline ends the last line rather than starting an empty one.
QList<QByteArray> Lines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// The name a line begins with, quoted; empty when it begins with none.
QString LeadingName(const QString& trimmedLine) {
  qsizetype pos = 0;
  return ReadQuoted(trimmedLine, pos).value_or(QString());
}

// False for a line that is neither a value nor a comment.
bool ParseLine(const QString& raw, QSettings::SettingsMap& values) {
  const QString line = raw.trimmed();
  if (IsComment(line)) return true;
  qsizetype pos = 0;
  const auto name = ReadQuoted(line, pos);
  if (!name || name->isEmpty()) return false;
  while (pos < line.size() && line[pos].isSpace()) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  auto value = ReadValue(line.mid(pos + 1).trimmed());
  if (!value) return false;
  // A name that appears twice keeps its last value.
  values.insert(*name, *value);
  return true;
}

QString Quoted(const QString& text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
        else
          out += c;
    }
  }
  return out + '"';
}

QString FormattedValue(const QVariant& value) {
  if (!IsRegistryInteger(value)) return Quoted(value.toString());
  return QStringLiteral("dword:%1")
      .arg(static_cast<std::uint32_t>(value.toLongLong()), 8, 16, QChar('0'));
}

// "Pad 2" before "Pad 10": names compare by their text, then by the number they end with.
bool NaturalLess(const QString& a, const QString& b) {
  const auto split = [](const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].isDigit()) --end;
    // Drops leading zeros but keeps a last digit: "Pad 007" gives "7", "Pad 0" gives "0".
    qsizetype firstNonZero = end;
    while (firstNonZero < s.size() - 1 && s[firstNonZero] == '0') ++firstNonZero;
    return std::pair{s.left(end), s.mid(firstNonZero)};
  };
  const auto [textA, numberA] = split(a);
  const auto [textB, numberB] = split(b);
  if (const int c = textA.compare(textB, Qt::CaseInsensitive)) return c < 0;
  // Without leading zeros the shorter number is the smaller one, so 2 sorts before 10 with no
  // conversion that could overflow.
  if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
  if (const int c = numberA.compare(numberB)) return c < 0;
  // Names equal so far, such as "Pad 2" and "pad 02", still need a fixed order.
  return a < b;
}

// A run of comment lines, and the name of the value line below it (empty for the run at the end).
struct CommentBlock {
  QString name;
  QStringList lines;
};

std::vector<CommentBlock> CommentsOf(const QByteArray& text) {
  std::vector<CommentBlock> blocks;
  CommentBlock block;
  for (const QByteArray& raw : Lines(text)) {
    QString line = QString::fromUtf8(raw);
    // Splitting at \n leaves the \r of a CRLF file; FormatRegistryText ends its lines with \n
    // alone.
    if (line.endsWith('\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (IsComment(trimmed)) {
      if (trimmed != QLatin1String(kHeader).trimmed()) block.lines << line;
      continue;
    }
    block.name = LeadingName(trimmed);
    // A line without a readable name does not end the run: the comments above it go on to the next
    // named line.
    if (block.name.isEmpty() || block.lines.isEmpty()) continue;
    blocks.push_back(std::move(block));
    block = {};
  }
  block.name.clear();
  if (!block.lines.isEmpty()) blocks.push_back(std::move(block));
  return blocks;
}

// Takes the comment lines above the value of that name (names match without regard to case).
QString TakeCommentsAbove(std::vector<CommentBlock>& blocks, const QString& name) {
  QString text;
  for (CommentBlock& block : blocks) {
    if (block.name.isEmpty() || block.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    for (const QString& line : block.lines) text += line + '\n';
    // Emptied, so that FormatRegistryText does not write them again at the end.
    block.lines.clear();
  }
  return text;
}

}  // namespace

QSettings::SettingsMap ParseRegistryText(const QByteArray& text,
                                         std::vector<UnreadableLine>* unreadable) {
  QSettings::SettingsMap values;
  int number = 0;
  for (const QByteArray& raw : Lines(text)) {
    // Counts comments and blank lines too, so the number matches the line in the file, starting at
    // 1.
    ++number;
    const QString line = QString::fromUtf8(raw);
    if (ParseLine(line, values) || unreadable == nullptr) continue;
    unreadable->push_back({number, LeadingName(line.trimmed()).toStdString()});
  }
  return values;
}

bool IsRegistryInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

// Only comments are taken from previous; its value lines are not carried over, so values must hold
// every setting that is to be kept.
QByteArray FormatRegistryText(const QSettings::SettingsMap& values, const QByteArray& previous) {
  QList<QString> names = values.keys();
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<CommentBlock> comments = CommentsOf(previous);
  QString text = QLatin1String(kHeader);
  for (const QString& name : names)
    text += TakeCommentsAbove(comments, name) + Quoted(name) + '=' +
            FormattedValue(values.value(name)) + '\n';
  // A note above a value that is no longer written stays, below the values, in its order.
  for (const CommentBlock& block : comments)
    for (const QString& line : block.lines) text += line + '\n';
  return text.toUtf8();
}

}  // namespace platform
