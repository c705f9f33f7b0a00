// The serial devices present on this machine, for the port box: the stable names under
// /dev/serial/by-id, then USB serial adapters and USB modems (ttyUSB*, ttyACM*).
#pragma once

#include <QStringList>

QStringList ExistingSerialDevices();
