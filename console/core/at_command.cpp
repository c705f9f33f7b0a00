#include "at_command.h"

#include <array>
#include <cstdio>

#include "bridge_text.h"
#include "tarvo/tarvo.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::console {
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

bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Contains(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

// The command line as V.250 reads it: blanks outside quotes do not count, and letters outside
// quotes count in either case. Only Latin letters make commands, so only they are raised.
std::string Compact(std::string_view command) {
    std::string line;
    bool quoted = false;
    for (const char c : command) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ' ') continue;
        line += quoted ? c : Upper(c);
    }
    return line;
}

// Characters that start an extended command: "+" as TS 27.007 has it, and the prefixes that
// makers use for their own commands ("^SYSINFO", "$QCSQ", "%CGEREP", "*PSSTK", "#CLS").
bool StartsExtended(char c) {
    return Contains("+^$%*#!@", c);
}

// The keys of kSettings that a compact command line (after "AT") holds, in order.
std::vector<std::string> SettingKeys(std::string_view line) {
    std::vector<std::string> keys;
    const std::size_t n = line.size();
    std::size_t i = 2;
    const auto skipDigits = [&] {
        while (i < n && IsDigit(line[i])) ++i;
    };
    // Passes over the rest of one command: up to the ';' that ends it, quotes included.
    const auto skipToSemicolon = [&] {
        bool quoted = false;
        for (; i < n; ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else if (!quoted && line[i] == ';') {
                return;
            }
        }
    };
    while (i < n) {
        const char c = line[i];
        if (c == ';') {
            ++i;
        } else if (StartsExtended(c)) {
            const std::size_t start = i++;
            while (i < n && !Contains("=?;", line[i])) ++i;
            const std::string_view name = line.substr(start, i - start);
            const std::size_t argumentsStart = i;
            skipToSemicolon();
            const std::string_view arguments = line.substr(argumentsStart, i - argumentsStart);
            // Setting them; reading them ("?") or their range ("=?") changes nothing.
            const bool sets = arguments.starts_with('=') && arguments != "=?";
            if (sets && (name == "+CMGF" || name == "+CNMI")) keys.emplace_back(name);
        } else if (c == '&' || c == '\\') {
            // "&F", "&W", "\Q3": a prefix, a letter, a number.
            ++i;
            const char letter = i < n ? line[i] : '\0';
            if (i < n) ++i;
            skipDigits();
            if (c == '&' && letter == 'F') keys.emplace_back("&F");
        } else if (c == 'D') {
            // The dial string, whatever its letters, runs to the ';' that ends it.
            ++i;
            skipToSemicolon();
        } else if (c == 'S') {
            ++i;
            int parameter = 0;
            for (; i < n && IsDigit(line[i]); ++i) {
                if (parameter < 1000) parameter = parameter * 10 + (line[i] - '0');
            }
            if (i < n && line[i] == '=') {
                ++i;
                skipDigits();
                if (parameter == 3 || parameter == 4)
                    keys.push_back("S" + std::to_string(parameter));
            } else if (i < n && line[i] == '?') {
                ++i;
            }
        } else if (c >= 'A' && c <= 'Z') {
            ++i;
            skipDigits();
            if (Contains("EVQXZ", c)) keys.emplace_back(1, c);
        } else {
            ++i;  // not a command character: the phone will say what it makes of it
        }
    }
    return keys;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The pieces of `text` between CR and LF characters.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

std::string CommandRefusal(std::string_view command) {
    for (std::size_t at = 0; at < command.size();) {
        if (IsControl(tarvo::text::NextCodePoint(command, at))) {
            return "команда содержит перевод строки или другой управляющий символ";
        }
    }
    const BridgeText text = ToBridgeText(command);
    if (!text.ok()) {
        return "команда содержит символы, которых нет в кодовой странице 1251: " + text.unsendable;
    }
    if (command.size() < 2 || Upper(command[0]) != 'A' || Upper(command[1]) != 'T') {
        // "АТ" typed on a Russian keyboard looks the same and is not.
        return "команда должна начинаться с AT (латинскими буквами)";
    }
    if (text.bytes.size() > CellCommandMax) {
        return "команда длиннее " + std::to_string(CellCommandMax) + " символов";
    }
    return {};
}

std::vector<std::string> DriverSettingsChanged(std::string_view command) {
    const std::string line = Compact(command);
    if (!line.starts_with("AT")) return {};
    std::vector<std::string> texts;
    for (const std::string &key : SettingKeys(line)) {
        for (const Setting &setting : kSettings) {
            const std::string text = setting.text;
            if (key != setting.key) continue;
            bool listed = false;
            for (const std::string &t : texts) listed = listed || t == text;
            if (!listed) texts.push_back(text);
        }
    }
    return texts;
}

AnswerEnd ClassifyAnswer(bool ok, std::string_view answer) {
    if (ok) return AnswerEnd::Ok;
    std::string_view last;
    ForEachLine(answer, [&](std::string_view line) {
        if (!Trimmed(line).empty()) last = Trimmed(line);
    });
    if (last == ">") return AnswerEnd::Prompt;
    // The final results that end an answer other than OK (V.250, TS 27.007).
    if (last == "ERROR" || last.starts_with("+CME ERROR:") || last.starts_with("+CMS ERROR:") ||
        last == "NO CARRIER" || last == "BUSY" || last == "NO DIALTONE" || last == "NO DIAL TONE" ||
        last == "NO ANSWER") {
        return AnswerEnd::Refused;
    }
    return AnswerEnd::NoAnswer;
}

std::vector<std::string> AnswerLines(std::string_view answer) {
    std::vector<std::string> lines;
    ForEachLine(answer, [&](std::string_view bytes) {
        if (Trimmed(bytes).empty()) return;
        std::string line = FromBridgeText(bytes.data(), bytes.size());
        // Multi-byte UTF-8 sequences hold no byte below 0x80: every control character is one.
        for (char &c : line) {
            if (IsControl(static_cast<unsigned char>(c))) c = '?';
        }
        lines.push_back(std::move(line));
    });
    return lines;
}

std::string VisibleCommand(std::string_view command) {
    std::string visible;
    for (const char c : command) {
        if (c == '\r') {
            visible += "\\r";
        } else if (c == '\n') {
            visible += "\\n";
        } else if (c == '\t') {
            visible += "\\t";
        } else if (IsControl(static_cast<unsigned char>(c))) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(c));
            visible += code;
        } else {
            visible += c;
        }
    }
    return visible;
}

std::string AnswerEndText(AnswerEnd end, bool answered, int timeoutSeconds) {
    switch (end) {
        case AnswerEnd::Ok:
            return {};
        case AnswerEnd::Refused:
            return "отказ телефона";
        case AnswerEnd::Prompt:
            return "команда ждала текста после «>»; драйвер её отменил";
        case AnswerEnd::NoAnswer:
            return (answered ? "ответ не завершён: нет ответа за " : "нет ответа за ") +
                   std::to_string(timeoutSeconds) + " с";
    }
    return {};
}

}  // namespace tarvo::console
