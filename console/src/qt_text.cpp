/*
 * Converts between Qt strings and the core's UTF-8 text, leaving the code page work to the
 * functions of the same names in tarvo::console.
 */
#include "qt_text.h"

#include "bridge_text.h"

QStringList ToQStringList(const std::vector<std::string> &lines) {
    QStringList list;
    for (const std::string &line : lines) list.append(ToQString(line));
    return list;
}

BridgeText ToBridgeText(const QString &text) {
    const tarvo::console::BridgeText converted = tarvo::console::ToBridgeText(ToUtf8(text));
    BridgeText out;
    // Built with an explicit length, so a zero byte does not end the copy.
    out.bytes = QByteArray(converted.bytes.data(), static_cast<qsizetype>(converted.bytes.size()));
    out.unsendable = ToQString(converted.unsendable);
    return out;
}

QString FromBridgeText(const char *text, std::size_t width) {
    return ToQString(tarvo::console::FromBridgeText(text, width));
}
