#include "sms_counter.h"

#include <QStringList>
#include <string>

#include "tarvo_text/cp1251.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

QString AlphabetName(tarvo::text::SmsAlphabet alphabet) {
    return alphabet == tarvo::text::SmsAlphabet::Gsm7 ? QStringLiteral("7 бит")
                                                      : QStringLiteral("UCS2");
}

QString Rules(const tarvo::text::SmsSize &size) {
    const bool gsm7 = size.alphabet == tarvo::text::SmsAlphabet::Gsm7;
    const QString alphabet = gsm7 ? QStringLiteral("Алфавит GSM 7 бит")
                                  : QStringLiteral(
                                        "Кодировка UCS2 (в тексте есть символы, "
                                        "которых нет в 7-битном алфавите GSM)");
    return alphabet + QStringLiteral(
                          ": одно SMS — до %1 символов, длинное — до %2 частей по %3 (%4).\n"
                          "Перевод строки — два символа (CR LF).")
                          .arg(gsm7 ? 160 : 70)
                          .arg(tarvo::text::kSmsMaxParts)
                          .arg(gsm7 ? 153 : 67)
                          .arg(size.most);
}

}  // namespace

QString MemoMessage(const QString &memoText) {
    QStringList lines = memoText.split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) lines.removeLast();
    QString text;
    for (const QString &line : lines) text += line + kLineEnd;
    return text;
}

QString MemoLongMessage(const QString &memoText) {
    QString text = MemoMessage(memoText);
    text.chop(kLineEnd.size());
    return text;
}

SmsCount CountSms(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    const tarvo::text::Cp1251Text converted =
        tarvo::text::ToCp1251(std::string_view(utf8.constData(), utf8.size()));
    SmsCount count;
    count.size = tarvo::text::MeasureSms(converted.bytes);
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
    const tarvo::text::SmsSize &size = count.size;
    count.toolTip = Rules(size);
    if (!size.fits()) {
        count.text = QStringLiteral("%1 симв. — больше %2 SMS (%3: не больше %4)")
                         .arg(size.chars)
                         .arg(tarvo::text::kSmsMaxParts)
                         .arg(AlphabetName(size.alphabet))
                         .arg(size.most);
        return count;
    }
    count.text = QStringLiteral("%1 симв. · %2 SMS · осталось %3 · %4")
                     .arg(size.chars)
                     .arg(size.parts)
                     .arg(size.left)
                     .arg(AlphabetName(size.alphabet));
    return count;
}
