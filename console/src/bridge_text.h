// Texts between the console's Unicode strings and the bridge's code page 1251 bytes. The table
// itself is tarvo_text's, shared with the other programs; these are its QString faces.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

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
