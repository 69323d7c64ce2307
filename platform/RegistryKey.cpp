#include "platform/RegistryKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/RegistryFileFormat.h"

namespace platform {
namespace {

#ifndef Q_OS_WIN
bool ReadRegistryFile(QIODevice& device, QSettings::SettingsMap& values) {
  values = ParseRegistryText(device.readAll());
  return true;
}

bool WriteRegistryFile(QIODevice& device, const QSettings::SettingsMap& values) {
  const QByteArray text = FormatRegistryText(values);
  return device.write(text) == text.size();
}

QSettings::Format RegistryFormat() {
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("conf"), ReadRegistryFile, WriteRegistryFile);
  return format;
}

// Read at every call: the variable may change while the program runs (tests do change it).
QString ConfigHome() {
  const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

// Why the file cannot be written, found the way the settings layer writes it: folders created,
// the file opened for writing, or a new file created next to it.
std::optional<std::string> WriteProblem(const QString& file) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file.toStdString()).parent_path(),
                                      error);
  if (error) return error.message();
  if (QFileInfo::exists(file)) {
    QFile existing(file);
    if (!existing.open(QIODevice::ReadWrite)) return existing.errorString().toStdString();
    return std::nullopt;
  }
  QTemporaryFile probe(file);
  if (!probe.open()) return probe.errorString().toStdString();
  return std::nullopt;
}

bool KeyExists(const QString& file) {
  const QFileInfo info(file);
  return info.isFile() && info.isReadable();
}

std::unique_ptr<QSettings> OpenSettings(const QString& file) {
  return std::make_unique<QSettings>(file, RegistryFormat());
}
#else
std::optional<std::string> WriteProblem(const QString&) {
  return std::nullopt;
}

bool KeyExists(const QString& key) {
  const qsizetype split = key.lastIndexOf('\\');
  return QSettings(key.left(split), QSettings::NativeFormat)
      .childGroups()
      .contains(key.mid(split + 1), Qt::CaseInsensitive);
}

std::unique_ptr<QSettings> OpenSettings(const QString& key) {
  return std::make_unique<QSettings>(key, QSettings::NativeFormat);
}
#endif

bool IsInteger(const QVariant& value) {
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

}  // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() {
  CloseKey();
}

std::string RegistryKey::FilePathFor(const std::string& keyPath) {
  QStringList parts = QString::fromStdString(keyPath).split('\\', Qt::SkipEmptyParts);
#ifdef Q_OS_WIN
  return ("HKEY_CURRENT_USER\\" + parts.join('\\')).toStdString();
#else
  if (!parts.isEmpty() &&
      parts.front().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0)
    parts.removeFirst();
  return (ConfigHome() + '/' + parts.join('/') + QStringLiteral(".conf")).toStdString();
#endif
}

bool RegistryKey::OpenKeyReadOnly(const std::string& keyPath) {
  return Open(keyPath, false, false);
}

bool RegistryKey::OpenKey(const std::string& keyPath, bool canCreate) {
  return Open(keyPath, true, canCreate);
}

bool RegistryKey::Open(const std::string& keyPath, bool forWriting, bool canCreate) {
  CloseKey();
  lastError.clear();
  fileName = FilePathFor(keyPath);
  const QString file = QString::fromStdString(fileName);
  if (!KeyExists(file) && (!forWriting || !canCreate)) return Fail("no such key");
  if (forWriting) {
    if (const auto problem = WriteProblem(file)) return Fail(*problem);
  }
  hSettings = OpenSettings(file);
  if (hSettings->status() != QSettings::NoError || (forWriting && !hSettings->isWritable())) {
    hSettings.reset();
    return Fail(forWriting ? "cannot be written" : "cannot be read");
  }
  writable = forWriting;
  return true;
}

bool RegistryKey::Fail(const std::string& reason) {
  lastError = fileName + ": " + reason;
  return false;
}

QString RegistryKey::StoredName(const std::string& name) const {
  const QString wanted = QString::fromStdString(name);
  if (!hSettings || wanted.isEmpty()) return {};
  if (hSettings->contains(wanted)) return wanted;
  for (const QString& key : hSettings->allKeys())
    if (key.compare(wanted, Qt::CaseInsensitive) == 0) return key;
  return {};
}

bool RegistryKey::ValueExists(const std::string& name) const {
  return !StoredName(name).isEmpty();
}

QVariant RegistryKey::Stored(const std::string& name) const {
  const QString key = StoredName(name);
  if (key.isEmpty()) throw RegistryError("value " + name + " does not exist");
  return hSettings->value(key);
}

std::int32_t RegistryKey::ReadInteger(const std::string& name) const {
  const QVariant value = Stored(name);
  if (!IsInteger(value)) throw RegistryTypeMismatch("value " + name + " is no integer");
  return static_cast<std::int32_t>(value.toLongLong());
}

bool RegistryKey::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::string RegistryKey::ReadString(const std::string& name) const {
  const QVariant value = Stored(name);
  if (value.typeId() != QMetaType::QString)
    throw RegistryTypeMismatch("value " + name + " is no string");
  return value.toString().toStdString();
}

void RegistryKey::WriteInteger(const std::string& name, std::int32_t value) {
  Write(name, QVariant(static_cast<int>(value)));
}

void RegistryKey::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) {
  Write(name, QVariant(QString::fromStdString(value)));
}

void RegistryKey::Write(const std::string& name, const QVariant& value) {
  if (!hSettings || !writable) throw RegistryError("key is not open for writing: " + name);
  const QString wanted = QString::fromStdString(name);
  if (wanted.isEmpty()) throw RegistryError("a value needs a name");
  for (const QString& key : hSettings->allKeys())
    if (key != wanted && key.compare(wanted, Qt::CaseInsensitive) == 0) hSettings->remove(key);
  hSettings->setValue(wanted, value);
}

bool RegistryKey::CloseKey() {
  if (!hSettings) return true;
  bool written = true;
  if (writable) {
    hSettings->sync();
    if (hSettings->status() != QSettings::NoError)
      written = Fail(WriteProblem(QString::fromStdString(fileName))
                         .value_or("the file could not be replaced"));
  }
  hSettings.reset();
  writable = false;
  return written;
}

}  // namespace platform
