// Code page 1251, the 8-bit character set of every text that crosses to the bridge and comes
// back in notifications. A fixed table rather than QStringConverter: Qt knows windows-1251
// only when it is built with ICU, and the console must not depend on that.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

// Characters that code page 1251 lacks (and surrogate pairs) become '?'.
QByteArray ToCp1251(const QString &text);

// Reads `text` up to its terminating zero, but at most `width` bytes.
QString FromCp1251(const char *text, std::size_t width);
