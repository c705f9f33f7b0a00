#include "at_command.h"

#include <array>

#include "bridge_text.h"
#include "tarvo/tarvo.h"

namespace {

struct Setting {
    const char *key;  // the command as DriverSettingsChanged finds it
    const char *text;
};

// What the driver relies on, set by its initialisation: no echo, so that an answer is the
// phone's alone; results in words, and the ones a dial ends with; "\r" ending a command line
// and "\n" in the answers; PDU mode; +CMTI and +CDSI for new messages and reports. A reset to
// a profile may undo all of it.
constexpr std::array<Setting, 10> kSettings = {{
    {"E", "эхо команд (ATE)"},
    {"V", "вид результатов: словами или цифрами (ATV)"},
    {"Q", "выдача результатов (ATQ)"},
    {"X", "набор результатов вызова (ATX)"},
    {"S3", "символ конца командной строки (ATS3)"},
    {"S4", "символ перевода строки в ответах (ATS4)"},
    {"+CMGF", "формат SMS (AT+CMGF)"},
    {"+CNMI", "извещения о новых сообщениях (AT+CNMI)"},
    {"Z", "сброс к сохранённому профилю (ATZ)"},
    {"&F", "сброс к заводским настройкам (AT&F)"},
}};

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The command line as V.250 reads it: blanks outside quotes do not count, and letters outside
// quotes count in either case.
QString Compact(const QString &command) {
    QString line;
    bool quoted = false;
    for (const QChar c : command) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (!quoted && c == QLatin1Char(' ')) continue;
        line += quoted ? c : c.toUpper();
    }
    return line;
}

// Characters that start an extended command: "+" as TS 27.007 has it, and the prefixes that
// makers use for their own commands ("^SYSINFO", "$QCSQ", "%CGEREP", "*PSSTK", "#CLS").
bool StartsExtended(QChar c) {
    return QStringLiteral("+^$%*#!@").contains(c);
}

// The keys of kSettings that a compact command line (after "AT") holds, in order.
QStringList SettingKeys(const QString &line) {
    QStringList keys;
    const qsizetype n = line.size();
    qsizetype i = 2;
    const auto skipDigits = [&] {
        while (i < n && IsDigit(line[i])) ++i;
    };
    // Passes over the rest of one command: up to the ';' that ends it, quotes included.
    const auto skipToSemicolon = [&] {
        bool quoted = false;
        for (; i < n; ++i) {
            if (line[i] == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && line[i] == QLatin1Char(';')) {
                return;
            }
        }
    };
    while (i < n) {
        const QChar c = line[i];
        if (c == QLatin1Char(';')) {
            ++i;
        } else if (StartsExtended(c)) {
            const qsizetype start = i++;
            while (i < n && !QStringLiteral("=?;").contains(line[i])) ++i;
            const QString name = line.mid(start, i - start);
            const qsizetype argumentsStart = i;
            skipToSemicolon();
            const QString arguments = line.mid(argumentsStart, i - argumentsStart);
            // Setting them; reading them ("?") or their range ("=?") changes nothing.
            const bool sets = arguments.startsWith(QLatin1Char('=')) && arguments != u"=?";
            if (sets && (name == u"+CMGF" || name == u"+CNMI")) keys.append(name);
        } else if (c == QLatin1Char('&') || c == QLatin1Char('\\')) {
            // "&F", "&W", "\Q3": a prefix, a letter, a number.
            ++i;
            const QChar letter = i < n ? line[i] : QChar();
            if (i < n) ++i;
            skipDigits();
            if (c == QLatin1Char('&') && letter == QLatin1Char('F'))
                keys.append(QStringLiteral("&F"));
        } else if (c == QLatin1Char('D')) {
            // The dial string, whatever its letters, runs to the ';' that ends it.
            ++i;
            skipToSemicolon();
        } else if (c == QLatin1Char('S')) {
            ++i;
            const qsizetype start = i;
            skipDigits();
            const int parameter = line.mid(start, i - start).toInt();
            if (i < n && line[i] == QLatin1Char('=')) {
                ++i;
                skipDigits();
                if (parameter == 3 || parameter == 4) {
                    keys.append(QStringLiteral("S%1").arg(parameter));
                }
            } else if (i < n && line[i] == QLatin1Char('?')) {
                ++i;
            }
        } else if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            ++i;
            skipDigits();
            if (QStringLiteral("EVQXZ").contains(c)) keys.append(QString(c));
        } else {
            ++i;  // not a command character: the phone will say what it makes of it
        }
    }
    return keys;
}

}  // namespace

QString CommandRefusal(const QString &command) {
    for (const QChar c : command) {
        if (IsControl(c)) {
            return QStringLiteral("команда содержит перевод строки или другой управляющий символ");
        }
    }
    const BridgeText text = ToBridgeText(command);
    if (!text.ok()) {
        return QStringLiteral("команда содержит символы, которых нет в кодовой странице 1251: ") +
               text.unsendable;
    }
    if (!command.startsWith(QLatin1String("AT"), Qt::CaseInsensitive)) {
        // "АТ" typed on a Russian keyboard looks the same and is not.
        return QStringLiteral("команда должна начинаться с AT (латинскими буквами)");
    }
    if (text.bytes.size() > CellCommandMax) {
        return QStringLiteral("команда длиннее %1 символов").arg(CellCommandMax);
    }
    return {};
}

QStringList DriverSettingsChanged(const QString &command) {
    const QString line = Compact(command);
    if (!line.startsWith(QLatin1String("AT"))) return {};
    const QStringList keys = SettingKeys(line);
    QStringList texts;
    for (const QString &key : keys) {
        for (const Setting &setting : kSettings) {
            const QString text = QString::fromUtf8(setting.text);
            if (key == QLatin1String(setting.key) && !texts.contains(text)) texts.append(text);
        }
    }
    return texts;
}

AnswerEnd ClassifyAnswer(bool ok, const QByteArray &answer) {
    if (ok) return AnswerEnd::Ok;
    QByteArray last;
    for (const QByteArray &piece : answer.split('\n')) {
        for (const QByteArray &line : piece.split('\r')) {
            if (!line.trimmed().isEmpty()) last = line.trimmed();
        }
    }
    if (last == ">") return AnswerEnd::Prompt;
    // The final results that end an answer other than OK (V.250, TS 27.007).
    if (last == "ERROR" || last.startsWith("+CME ERROR:") || last.startsWith("+CMS ERROR:") ||
        last == "NO CARRIER" || last == "BUSY" || last == "NO DIALTONE" || last == "NO DIAL TONE" ||
        last == "NO ANSWER") {
        return AnswerEnd::Refused;
    }
    return AnswerEnd::NoAnswer;
}

QStringList AnswerLines(const QByteArray &answer) {
    QStringList lines;
    for (const QByteArray &piece : answer.split('\n')) {
        for (const QByteArray &bytes : piece.split('\r')) {
            if (bytes.trimmed().isEmpty()) continue;
            QString line =
                FromBridgeText(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            for (QChar &c : line) {
                if (IsControl(c)) c = QLatin1Char('?');
            }
            lines.append(line);
        }
    }
    return lines;
}

QString VisibleCommand(const QString &command) {
    QString visible;
    for (const QChar c : command) {
        if (c == QLatin1Char('\r')) {
            visible += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\n')) {
            visible += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            visible += QStringLiteral("\\t");
        } else if (IsControl(c)) {
            visible += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            visible += c;
        }
    }
    return visible;
}
