// The port box's list and its reading. The list holds COM1 to COM8 (the names the form has
// always offered; the driver maps COMn to /dev/ttyS<n-1>), then the serial devices this
// machine has, as Qt Serial Port finds them. A device is shown by the end of its path that
// names it ("ttyUSB0", "pts/3"), its drop-down entry adds what the system knows of it (maker
// and model of a USB modem), and its tool tip holds the whole path. What the driver gets is
// the whole path of the chosen entry, or the text as typed.
#pragma once

#include <QString>
#include <QVector>

class QComboBox;

struct PortEntry {
    QString shown;        // in the box: "COM1", "ttyUSB0", "pts/3"
    QString path;         // handed to the driver: "COM1", "/dev/ttyUSB0"
    QString description;  // maker and model, where the system knows them
};

// COM1 to COM8, then the ports Qt Serial Port lists, by name.
QVector<PortEntry> AvailablePorts();

// The short name of a device path: the path without "/dev/", or as it is elsewhere.
QString ShownPortName(const QString &path);

// Fills `box` with `ports` (the entries' descriptions in the drop-down only) and keeps the
// box's tool tip on the whole path of what it shows.
void FillPortBox(QComboBox *box, const QVector<PortEntry> &ports);

// What the box names: the whole path of the chosen entry, or the text as the operator typed it.
QString PortOf(const QComboBox *box);

// Shows `path` in the box: its entry when listed, else a new entry for it.
void SetPortOf(QComboBox *box, const QString &path);
