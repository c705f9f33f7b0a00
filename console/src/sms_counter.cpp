/*
 * Turns the memo's text into the message text and works out the counter's line and tool tip for a
 * text. CountSms converts to code page 1251 first and counts the parts from the converted bytes.
 * It then settles one of three outcomes in order: characters that cannot be converted, a text that
 * is too long, or a text that fits, with the room left.
 */
#include "sms_counter.h"

#include <QStringList>
#include <string>

#include "tarvo_text/cp1251.h"

namespace {

using tarvo::text::kGsm7PartCharacters;
using tarvo::text::kMaxMessageParts;
using tarvo::text::kUcs2PartCharacters;

const QString kLineEnd = QStringLiteral("\r\n");

QString AlphabetName(const tarvo::text::MessageParts &message) {
    return message.ucs2 ? QStringLiteral("UCS2") : QStringLiteral("7 бит");
}

// The longest text that goes in the message's alphabet.
std::size_t Most(const tarvo::text::MessageParts &message) {
    return kMaxMessageParts * (message.ucs2 ? kUcs2PartCharacters : kGsm7PartCharacters);
}

QString Rules(const tarvo::text::MessageParts &message) {
    const QString alphabet = message.ucs2 ? QStringLiteral(
                                                "Кодировка UCS2 (в тексте есть символы, "
                                                "которых нет в 7-битном алфавите GSM)")
                                          : QStringLiteral("Алфавит GSM 7 бит");
    // The literals 160 and 70 are the limits of a lone SMS; each part of a long message holds
    // fewer, as it also carries the header that joins the parts.
    return alphabet + QStringLiteral(
                          ": одно SMS — до %1 символов, длинное — до %2 частей по %3 (%4).\n"
                          "Перевод строки — два символа (CR LF).")
                          .arg(message.ucs2 ? 70 : 160)
                          .arg(kMaxMessageParts)
                          .arg(message.ucs2 ? kUcs2PartCharacters : kGsm7PartCharacters)
                          .arg(Most(message));
}

}  // namespace

QString MemoMessage(const QString &memoText) {
    // split gives at least one item, so last() is valid even for an empty memo, which becomes an
    // empty text. "a\nb" and "a\nb\n" both give "a\r\nb\r\n"; a second final break would keep one
    // empty line.
    QStringList lines = memoText.split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) lines.removeLast();
    QString text;
    for (const QString &line : lines) text += line + kLineEnd;
    return text;
}

QString MemoLongMessage(const QString &memoText) {
    QString text = MemoMessage(memoText);
    // An empty text stays empty, as chop removes no more than there is.
    text.chop(kLineEnd.size());
    return text;
}

SmsCount CountSms(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const tarvo::text::Cp1251Text converted =
        tarvo::text::ToCp1251(std::string_view(utf8.constData(), utf8.size()));
    SmsCount count;
    // Counted before the check, so message also describes the convertible part of an unsendable
    // text.
    count.message = tarvo::text::CountMessageParts(converted.bytes);
    if (!converted.ok()) {
        count.unsendable = true;
        QString characters;
        for (const char32_t c : converted.unsendable) {
            if (!characters.isEmpty()) characters += QLatin1Char(' ');
            characters += QString::fromStdString(tarvo::text::Utf8Of(c));
        }
        count.text = QStringLiteral("Нет в кодовой странице 1251: ") + characters;
        count.toolTip =
            QStringLiteral(
                "Текст не уйдёт: в нём есть символы, которых нет в кодовой странице "
                "1251: ") +
            QString::fromStdString(tarvo::text::DescribeCharacters(converted.unsendable));
        return count;
    }
    const tarvo::text::MessageParts &message = count.message;
    count.toolTip = Rules(message);
    if (!message.fits()) {
        count.text = QStringLiteral("%1 симв. — больше %2 SMS (%3: не больше %4)")
                         .arg(message.characters)
                         .arg(kMaxMessageParts)
                         .arg(AlphabetName(message))
                         .arg(Most(message));
        return count;
    }
    // What the present number of parts can hold. With parts 2 and perPart 153, 200 characters
    // leave 306 - 200 = 106. The subtraction is unsigned, so characters must not exceed room.
    const std::size_t room = static_cast<std::size_t>(message.parts) * message.perPart;
    count.text = QStringLiteral("%1 симв. · %2 SMS · осталось %3 · %4")
                     .arg(message.characters)
                     .arg(message.parts)
                     .arg(room - message.characters)
                     .arg(AlphabetName(message));
    return count;
}
