/*
 * Converts by way of UTF-8 in both directions, as the shared table works on standard strings
 * rather than QString.
 */
#include "bridge_text.h"

#include "tarvo_text/cp1251.h"

BridgeText ToBridgeText(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const tarvo::text::Cp1251Text converted =
        tarvo::text::ToCp1251(std::string_view(utf8.constData(), utf8.size()));
    BridgeText out;
    // Set whether or not every character converted, so check ok() before using the bytes.
    out.bytes = QByteArray(converted.bytes.data(), static_cast<qsizetype>(converted.bytes.size()));
    if (!converted.ok()) {
        out.unsendable =
            QString::fromStdString(tarvo::text::DescribeCharacters(converted.unsendable));
    }
    return out;
}

QString FromBridgeText(const char *text, std::size_t width) {
    return QString::fromStdString(tarvo::text::FromCp1251(text, width));
}
