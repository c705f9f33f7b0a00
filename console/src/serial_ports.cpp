/*
 * Collects device paths folder by folder, each folder's names sorted and made absolute.
 */
#include "serial_ports.h"

#include <QDir>

namespace {

QStringList EntriesOf(const QString &folder, const QStringList &patterns) {
    QDir dir(folder);
    QStringList paths;
    // Device nodes are not regular files, so QDir::Files alone would miss them; QDir::System lets
    // them in.
    const QStringList names =
        dir.entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) paths.append(dir.absoluteFilePath(name));
    return paths;
}

}  // namespace

QStringList ExistingSerialDevices() {
    QStringList devices = EntriesOf(QStringLiteral("/dev/serial/by-id"), {});
    devices +=
        EntriesOf(QStringLiteral("/dev"), {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")});
    return devices;
}
