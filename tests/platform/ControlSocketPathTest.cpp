/*
 * Checks how the path of a control socket follows from the path of the settings file and from the
 * environment. Both tests call ControlSocketPathFor and look at the returned path and its folder;
 * neither opens a socket. The second changes XDG_RUNTIME_DIR for the whole process, so it puts the
 * variable back before it checks what it got.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/ControlSocket.h"

namespace {

TEST(ControlSocketPath, EachSettingsFileHasASocketOfItsOwnInAPrivateFolder) {
  // The two files differ in their folder only, so a socket name made from the file name alone
  // would fail here.
  const platform::ControlSocketPath first = platform::ControlSocketPathFor("/a/VELDANE.conf");
  const platform::ControlSocketPath second = platform::ControlSocketPathFor("/b/VELDANE.conf");
  ASSERT_FALSE(first.path.isEmpty()) << first.problem;
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(first.path, platform::ControlSocketPathFor("/a/VELDANE.conf").path);
  EXPECT_TRUE(QFileInfo(first.path).fileName().startsWith("vorenta-"));
  const QFileInfo folder(QFileInfo(first.path).absolutePath());
  // Only the group and other bits are masked: 0700 leaves nothing and passes, while 0750 leaves
  // ReadGroup and ExeGroup and fails.
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                    QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
}

// A runtime folder that others may enter is not used: the socket goes to a folder of the user's
// own instead.
TEST(ControlSocketPath, ARuntimeFolderOthersMayEnterIsPassedOver) {
  QTemporaryDir shared;
  // QTemporaryDir makes a folder for its owner alone, so it has to be opened to others by hand;
  // this gives 0705.
  ASSERT_TRUE(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
  QTemporaryDir own;
  ASSERT_TRUE(
      QFile::setPermissions(own.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  // qgetenv returns an empty array for an unset variable as well as for an empty one, so being set
  // is kept apart.
  const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", own.path().toUtf8());
  const QString inOwn = platform::ControlSocketPathFor("/a/VELDANE.conf").path;
  qputenv("XDG_RUNTIME_DIR", shared.path().toUtf8());
  const QString inShared = platform::ControlSocketPathFor("/a/VELDANE.conf").path;
  if (wasSet)
    qputenv("XDG_RUNTIME_DIR", before);
  else
    qunsetenv("XDG_RUNTIME_DIR");
  // The owner-only folder is taken as given, which shows that the variable is honoured and that
  // the other folder is passed over for its permissions.
  EXPECT_EQ(QFileInfo(inOwn).absolutePath(), own.path());
  EXPECT_FALSE(inShared.startsWith(shared.path())) << inShared.toStdString();
  EXPECT_FALSE(inShared.isEmpty());
}

}  // namespace
