#pragma once

#include <QByteArray>
#include <QString>

// What a lock file says of its holder, on every system.

// The process id on the first line; 0 when there is none.
qint64 PidIn(const QByteArray& info);

// The line telling of a lock file that no live process held and that this start takes over.
QString TakeOverLineFor(const QString& lockPath, const QByteArray& info);
