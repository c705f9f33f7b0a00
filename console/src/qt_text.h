// The Qt console's faces of the core's texts: QString where the core takes and gives UTF-8,
// and the bridge's code page 1251 bytes as a QByteArray.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

inline QString ToQString(const std::string &utf8) {
    return QString::fromStdString(utf8);
}

inline std::string ToUtf8(const QString &text) {
    return text.toStdString();
}

QStringList ToQStringList(const std::vector<std::string> &lines);

struct BridgeText {
    QByteArray bytes;  // what the bridge gets; holds only the characters code page 1251 has
    // The characters code page 1251 lacks, described for a message ("😀" (U+1F600), ...);
    // empty when the whole text can be sent.
    QString unsendable;
    bool ok() const { return unsendable.isEmpty(); }
};

BridgeText ToBridgeText(const QString &text);

// Reads `text` up to its terminating zero, but at most `width` bytes (a field of a record).
QString FromBridgeText(const char *text, std::size_t width);
