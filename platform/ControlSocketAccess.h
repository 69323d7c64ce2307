#pragma once

#include <QLocalSocket>
#include <QString>

// The system's part of the control socket: where it lives and which peers it serves.
namespace platform {

// "vorenta-<hash>.sock", the same for the same text: a settings file, or what names it for one
// user.
QString ControlSocketName(const QString& settingsFile);

// Whether a connected peer runs as this process's user.
bool FromSameUser(const QLocalSocket& peer);

}  // namespace platform
