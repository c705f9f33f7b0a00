/*
 * Plays the modem side of a phone: it takes an AT command line, works through the commands on it
 * and returns the bytes the phone would send back. The line is cut into names and arguments, each
 * command is executed in turn, and the information texts are gathered ahead of one final result.
 * Commands and the bench's own calls share the same state: a single current call, the four message
 * storages with three of them selected, and the settings. Sending a message takes two steps:
 * AT+CMGS records the announced length and prompts, then the PDU is handed to submit(), which
 * checks it against that length. Time is passed in by the caller, so call progress and delayed
 * status reports depend on when the model is asked.
 */
#include "phone_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace tarvo::sim {
namespace {

// The three lists are the storages allowed for reading, for writing and for receiving. SR stands
// only in the first, and selectStorages() enforces the same rule, so the two must change together.
constexpr std::string_view kStorageList =
    "+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")";
// The order matters: the constructor creates the storages in this order, so a position here is
// also an index into storages_ and the value kept in memories_.
constexpr std::array<std::string_view, 4> kStorageNames{"SM", "ME", "MT", "SR"};
constexpr size_t kStatusReportStorage = 3;  // SR: readable, never a write or receive storage

// TS 27.005 error numbers the phone uses.
constexpr int kOperationNotAllowed = 302;
constexpr int kInvalidPduParameter = 304;
// Used both for an index outside the storage and for a slot that holds no message.
constexpr int kInvalidMemoryIndex = 321;

// Bounds of AT+CMGS=<n>: a TPDU of an SMS-SUBMIT has at least 7 octets, at most 164.
constexpr int kMinSubmitOctets = 7;
constexpr int kMaxSubmitOctets = 164;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F can have.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Fixed CR LF framing for final results and unsolicited lines. Information text goes through
// infoLine() instead, which takes its line ending from lineEnd().
std::string framed(std::string_view line) {
    std::string out = "\r\n";
    out += line;
    out += "\r\n";
    return out;
}

// What the phone tells of itself and of its network goes out in code page 1251, the character
// set of the Russian phones the bench is meant for. The simulated phone knows its Latin and
// Cyrillic letters; any other character goes out as '?'.
std::string cp1251(std::string_view utf8) {
    std::string out;
    for (char32_t c : pdu::decodeUtf8(utf8)) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c >= U'А' && c <= U'я') {
            // The letters А to я are contiguous both in Unicode (U+0410 to U+044F) and in the code
            // page (0xC0 to 0xFF), so an offset is enough: Б is U+0411, giving 0xC0 + 1 = 0xC1. Ё
            // and ё lie outside that run and need their own cases.
            out.push_back(static_cast<char>(0xC0 + (c - U'А')));
        } else if (c == U'Ё') {
            out.push_back('\xA8');
        } else if (c == U'ё') {
            out.push_back('\xB8');
        } else {
            out.push_back('?');
        }
    }
    return out;
}

std::optional<int> parseNumber(std::string_view text) {
    // At most nine characters, so the largest value, 999999999, fits an int.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12x" is refused rather than read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits "a,b,c" at commas outside double quotes.
std::vector<std::string_view> splitArgs(std::string_view text) {
    // The result has at least one element, since the tail after the last comma is pushed even when
    // empty. Callers rely on this when they use element 0 unchecked. "1,,2" gives "1", "" and "2",
    // so omitted values keep their place. The views point into the text passed in and must not
    // outlive it.
    std::vector<std::string_view> out;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == ',' && !quoted) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

// The size test keeps a lone quote character from counting as both the opening and the closing
// one, which would make the length in unquoted() wrap round.
bool isQuoted(std::string_view text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

std::string_view unquoted(std::string_view text) {
    return isQuoted(text) ? text.substr(1, text.size() - 2) : text;
}

// The type of address of a number in +CLIP and +CLCC (TS 27.007): 145 international.
int numberType(std::string_view number) {
    return !number.empty() && number.front() == '+' ? 145 : 129;
}

// Octets of the TPDU after the service-centre part of a stored PDU, for the +CMGR header.
int tpduLength(std::string_view pduHex) {
    // The first octet of a stored PDU gives the number of service-centre octets that follow it.
    // With 30 octets in all and a first octet of 07, the TPDU has 30 - 1 - 7 = 22. The result is
    // held at 0 for a PDU shorter than its own first octet claims.
    int serviceCentre = 0;
    if (auto first = pdu::fromHex(pduHex.substr(0, 2)); first && !first->empty()) {
        serviceCentre = (*first)[0];
    }
    return std::max(0, static_cast<int>(pduHex.size() / 2) - 1 - serviceCentre);
}

}  // namespace

int Storage::used() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                          [](const auto &slot) { return slot.has_value(); }));
}

// Fills the lowest free slot, so an index freed by a deletion is used again before higher ones.
// Returns the 1-based index that AT commands use, or -1 when the storage is full.
int Storage::add(Message message) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) {
            slots_[i] = std::move(message);
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

// Returns null both for an invalid index and for an empty slot. valid() has to come first, because
// index 0 would otherwise wrap to a huge position in the subtraction below.
Storage::Message *Storage::at(int index) {
    if (!valid(index)) return nullptr;
    auto &slot = slots_[static_cast<size_t>(index - 1)];
    return slot ? &*slot : nullptr;
}

PhoneModel::PhoneModel(const Options &options) : options_(options), echo_(options.echo) {
    for (std::string_view name : kStorageNames) {
        storages_.emplace_back(std::string(name), options.storageCapacity);
    }
}

// Splits the line into commands and runs them until one ends with anything but OK. For
// ATE0+CLIP=1;+CSQ it executes "E" with "0", then "+CLIP" with "=1", skips the ';' and executes
// "+CSQ" with no arguments. A bare AT runs no command and answers OK. Letters are matched without
// regard to case, but arguments are passed on as typed.
Reply PhoneModel::answer(std::string_view line, Clock::time_point now) {
    if (line.size() < 2 || upper(line.substr(0, 2)) != "AT") return Reply{{framed("ERROR")}, {}};
    std::string_view body = line.substr(2);
    std::string info;
    Outcome outcome;
    size_t pos = 0;
    // A command line holds basic commands (E0, Z, D...) and extended ones (+CLIP=1), the
    // extended ones ended by ';' (V.250 5.4).
    while (pos < body.size() && outcome.final == Outcome::Final::Ok) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[pos])));
        std::string name;
        std::string_view args;
        if (c == ' ' || c == ';') {
            ++pos;
            continue;
        }
        if (c == '+') {
            size_t end = pos + 1;
            while (end < body.size() && std::isalpha(static_cast<unsigned char>(body[end]))) ++end;
            name = upper(body.substr(pos, end - pos));
            size_t stop = end;
            bool quoted = false;
            while (stop < body.size() && (quoted || body[stop] != ';')) {
                // A ';' inside quotes belongs to the argument, so only one outside quotes ends the
                // command.
                if (body[stop] == '"') quoted = !quoted;
                ++stop;
            }
            // The arguments keep their leading '=', '?' or "=?", and execute() tells setting,
            // reading and testing apart by it.
            args = body.substr(end, stop - end);
            pos = stop;
        } else if (c == 'D') {
            name = "D";  // the dial string runs to the end of the line
            args = body.substr(pos + 1);
            pos = body.size();
        } else if (c == 'S') {
            // S-parameters: S<n>? reads one, S<n>=<value> sets it.
            size_t end = pos + 1;
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) ++end;
            if (end < body.size() && body[end] == '?') {
                ++end;
            } else if (end < body.size() && body[end] == '=') {
                ++end;
                while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) {
                    ++end;
                }
            }
            name = "S";
            // Only digits can stand before and after the mark here, which is what lets
            // sParameter() convert them with std::stoi without it throwing. A character after the
            // digits is left for the next round of the loop.
            args = body.substr(pos + 1, end - pos - 1);
            pos = end;
        } else if ((std::isalpha(static_cast<unsigned char>(c)) || c == '&') &&
                   pos + (c == '&' ? 2u : 1u) <= body.size()) {
            // A basic command is one letter, or '&' with the character after it, followed by
            // optional digits. An '&' at the very end of the line fails the length test above and
            // gives ERROR.
            const size_t start = pos;
            pos += c == '&' ? 2 : 1;
            name = upper(body.substr(start, pos - start));
            size_t end = pos;
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) {
                ++end;
            }
            args = body.substr(pos, end - pos);
            pos = end;
        } else {
            outcome.final = Outcome::Final::Error;
            break;
        }
        // The outcome is replaced on each round, so the information text is collected separately.
        // The final result is that of the last command run.
        outcome = execute(name, args, now);
        info += outcome.info;
    }

    std::string text = info;
    switch (outcome.final) {
        case Outcome::Final::Ok:
            text += framed("OK");
            break;
        case Outcome::Final::Error:
            text = framed("ERROR");  // an error drops the information text of the line
            break;
        case Outcome::Final::CmsError:
            // Like ERROR, this replaces the information text gathered from earlier commands on the
            // line.
            text = framed("+CMS ERROR: " + std::to_string(outcome.cmsError));
            break;
        case Outcome::Final::Text:
            text += framed(outcome.text);
            break;
        case Outcome::Final::Prompt:
            // The prompt has no line ending after it; the PDU is expected next and goes to
            // submit().
            text += "\r\n> ";
            break;
        case Outcome::Final::Nothing:
            break;
    }
    // A silent outcome with no information text gives a reply without any text, rather than one
    // holding an empty string.
    if (text.empty()) return Reply{};
    return Reply{{text}, {}};
}

// Matches one command by its upper-case name. Commands that read or change the model's state are
// handled here or in a helper; fixed identity and network answers come from statusCommand(). A
// name that nothing matches ends in ERROR.
PhoneModel::Outcome PhoneModel::execute(std::string_view name, std::string_view args,
                                        Clock::time_point now) {
    Outcome ok;
    Outcome error;
    error.final = Outcome::Final::Error;
    auto info = [this](std::string line) {
        Outcome out;
        out.info = infoLine(line);
        return out;
    };

    // A reset restores the configured echo and the plain RING. S-parameters, the selected storages
    // and the current call keep their values.
    if (name == "Z") {
        echo_ = options_.echo;
        extendedRing_ = false;
        return ok;
    }
    if (name == "S") return sParameter(args);
    if (name == "+CRC") {
        // Extended ring format: "+CRING: VOICE" in place of RING.
        if (args == "=0" || args == "=1") {
            extendedRing_ = args == "=1";
            return ok;
        }
        if (args == "?") return info(extendedRing_ ? "+CRC: 1" : "+CRC: 0");
        return error;
    }
    if (name == "E") {
        if (args.empty() || args == "0") {
            echo_ = false;
        } else if (args == "1") {
            echo_ = true;
        } else {
            return error;
        }
        return ok;
    }
    if (name == "H" || name == "+CHUP") {
        if (!args.empty() && args != "0") return error;
        // Drops the call whatever its state, and still answers OK when there is none.
        call_.reset();
        return ok;
    }
    if (name == "A") {
        // Only a ringing call can be answered. With none, or with one already answered, the result
        // is NO CARRIER, which also stops the rest of the command line.
        if (!ringing()) {
            Outcome out;
            out.final = Outcome::Final::Text;
            out.text = "NO CARRIER";
            return out;
        }
        call_->state = kActive;
        return ok;
    }
    if (name == "D") return dial(args, now);
    if (name == "+CLIP") {
        // Accepted but not stored: ring() sends the +CLIP line in any case, and the query below
        // reports it as switched on.
        if (args == "=0" || args == "=1") return ok;
        if (args == "?") return info("+CLIP: 1,1");
        if (args == "=?") return info("+CLIP: (0,1)");
        return error;
    }
    if (name == "+CMGF") {
        // PDU mode only; a phone without text mode refuses AT+CMGF=1.
        if (args == "=0") return ok;
        if (args == "?") return info("+CMGF: 0");
        if (args == "=?") return info("+CMGF: (0)");
        return error;
    }
    if (name == "+CSMS") {
        if (args == "=0") return ok;
        if (args == "?") return info("+CSMS: 0,1,1,1");
        if (args == "=?") return info("+CSMS: (0)");
        return error;
    }
    if (name == "+CNMI") {
        if (args == "?") return info("+CNMI: " + cnmi_);
        if (args.size() < 2 || args[0] != '=') return error;
        // Each value must be a number or left out, so "=2,1,,1" passes. The text is then kept as
        // typed and returned unchanged by AT+CNMI?.
        for (std::string_view value : splitArgs(args.substr(1))) {
            if (!value.empty() && !parseNumber(value)) return error;
        }
        cnmi_ = std::string(args.substr(1));
        return ok;
    }
    if (name == "+CPMS") {
        if (args == "=?") return info(std::string(kStorageList));
        if (args == "?") {
            // The query names each of the three selected storages, for example "SM",2,10. The
            // answer to a selection, built in selectStorages(), gives the counts without names.
            std::string line = "+CPMS: ";
            for (size_t i = 0; i < 3; ++i) {
                const Storage &s = storages_[memories_[i]];
                if (i) line += ',';
                line += '"' + s.name() + "\"," + std::to_string(s.used()) + ',' +
                        std::to_string(s.capacity());
            }
            return info(line);
        }
        if (args.size() < 2 || args[0] != '=') return error;
        return selectStorages(args.substr(1));
    }
    if (name == "+CMGR") {
        if (args.size() < 2 || args[0] != '=') return error;
        return readMessage(args.substr(1));
    }
    if (name == "+CMGD") {
        if (args.size() < 2 || args[0] != '=') return error;
        return deleteMessages(args.substr(1));
    }
    if (name == "+CMGS") {
        std::optional<int> octets =
            args.size() >= 2 && args[0] == '=' ? parseNumber(args.substr(1)) : std::nullopt;
        if (!octets) return error;
        // A length that is not a number gives a plain ERROR, while a number outside the bounds
        // gives a +CMS ERROR. In both cases there is no prompt and the expected length stays as it
        // was.
        if (*octets < kMinSubmitOctets || *octets > kMaxSubmitOctets) {
            Outcome out;
            out.final = Outcome::Final::CmsError;
            out.cmsError = kInvalidPduParameter;
            return out;
        }
        // Kept for submit(), which compares it with the TPDU that follows the prompt and then
        // clears it.
        expectedPduOctets_ = *octets;
        Outcome out;
        out.final = Outcome::Final::Prompt;
        return out;
    }
    if (name == "+CLCC") {
        if (!args.empty()) return error;
        return listCalls(now);
    }
    if (name == "+VTS") {
        // AT+VTS=<DTMF>[,<duration>]: one of 0-9 # * A-D, optionally quoted.
        if (args.size() < 2 || args[0] != '=') return error;
        std::vector<std::string_view> values = splitArgs(args.substr(1));
        // splitArgs() returns at least one value, so element 0 exists. Both 5 and "5" are
        // accepted, and a to d count as A to D.
        std::string_view tone = unquoted(values[0]);
        if (tone.size() != 1 || values.size() > 2) return error;
        const char t = static_cast<char>(std::toupper(static_cast<unsigned char>(tone[0])));
        if (!std::isdigit(static_cast<unsigned char>(t)) && t != '#' && t != '*' &&
            (t < 'A' || t > 'D')) {
            return error;
        }
        if (values.size() == 2 && !parseNumber(values[1])) return error;
        // The argument is recorded as typed, including quotes and duration, so "5",3 is kept in
        // that form and not reduced to the tone.
        tones_.emplace_back(args.substr(1));
        return ok;
    }
    if (name == "+CMUT") {
        if (args == "=0" || args == "=1") {
            // The argument is known to be "=0" or "=1" here, so the character after '=' gives 0 or
            // 1.
            mute_ = args[1] - '0';
            return ok;
        }
        // A negative value is shown as 0, so the answer stays within the advertised range.
        if (args == "?") return info("+CMUT: " + std::to_string(std::max(mute_, 0)));
        if (args == "=?") return info("+CMUT: (0,1)");
        return error;
    }
    // An empty result means that statusCommand() does not know the command or this form of it, so
    // matching goes on below. An outcome without text is still an answer, a bare OK.
    if (std::optional<Outcome> status = statusCommand(name, args)) return *status;
    if (name == "+CLVL") {
        if (args == "?") return info("+CLVL: " + std::to_string(std::max(speakerLevel_, 0)));
        if (args == "=?") return info("+CLVL: (0-4)");
        std::optional<int> level =
            args.size() >= 2 && args[0] == '=' ? parseNumber(args.substr(1)) : std::nullopt;
        if (!level || *level > 4) return error;
        speakerLevel_ = *level;
        return ok;
    }
    return error;
}

// Picks the number out of the dial string and answers as options_.dialAnswer says. The string
// reaches to the end of the command line, and reading stops at the first ';': "T*100#;" gives
// "*100#". An empty number, phone-book dialling or a call already present gives ERROR before that
// option is looked at.
PhoneModel::Outcome PhoneModel::dial(std::string_view dialString, Clock::time_point now) {
    Outcome out;
    std::string number;
    for (char c : dialString) {
        if (c == ';') break;
        // Dial modifiers (T, P, W, ',', I, G, ...) are not part of the number.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == '+' ||
            (std::toupper(static_cast<unsigned char>(c)) >= 'A' &&
             std::toupper(static_cast<unsigned char>(c)) <= 'D')) {
            number.push_back(c);
        }
        if (c == '>') number.clear();  // phone-book dialling: not supported
    }
    if (number.empty() || dialString.find('>') != std::string_view::npos || call_) {
        out.final = Outcome::Final::Error;
        return out;
    }
    auto result = [&](std::string_view text) {
        out.final = Outcome::Final::Text;
        out.text = std::string(text);
        return out;
    };
    switch (options_.dialAnswer) {
        case DialAnswer::Ok:
            // The dialled number becomes the current call. With playCall set, stateOf() derives
            // its progress from the time stored here; otherwise it counts as active at once.
            call_ = Call{number, false, kActive, options_.playCall, now};
            return out;
        case DialAnswer::Error:
            out.final = Outcome::Final::Error;
            return out;
        case DialAnswer::Busy:
            return result("BUSY");
        case DialAnswer::NoCarrier:
            return result("NO CARRIER");
        case DialAnswer::NoDialtone:
            return result("NO DIALTONE");
        case DialAnswer::CmeError:
            return result("+CME ERROR: 30");
        case DialAnswer::NoAnswer:
            return result("NO ANSWER");
        case DialAnswer::Silent:
            // The call exists but no result is sent. As it is not being played, it stays in the
            // dialling state until setCallState() changes it or something ends it.
            call_ = Call{number, false, kDialing, false, now};
            out.final = Outcome::Final::Nothing;
            return out;
    }
    return out;
}

// Answers the commands whose replies come straight from the configured identity and network,
// converting the text to code page 1251 on the way out. It changes no state.
std::optional<PhoneModel::Outcome> PhoneModel::statusCommand(std::string_view name,
                                                             std::string_view args) const {
    const Identity &id = options_.identity;
    const Network &net = options_.network;
    auto info = [this](std::string line) {
        Outcome out;
        out.info = infoLine(cp1251(line));
        return out;
    };
    // Identity commands answer with their text alone, as most phones do.
    if (args.empty() || args == "?") {
        if (name == "+CGMI") return info(id.manufacturer);
        if (name == "+CGMM") return info(id.model);
        if (name == "+CGMR") return info("Revision: " + id.revision);
        if (name == "+CGSN") return info(id.imei);
        if (name == "+CIMI") return info(id.imsi);
        if (name == "+CBC") return info("+CBC: 0," + std::to_string(net.battery));
        if (name == "+CSQ") {
            return info("+CSQ: " + std::to_string(net.rssi) + "," + std::to_string(net.ber));
        }
        if (name == "+CNUM") {
            // Without an own number the phone answers a bare OK, with no +CNUM line.
            if (id.ownNumber.empty()) return Outcome{};
            const int type = id.ownNumber.starts_with('+') ? 145 : 129;
            return info("+CNUM: \"\",\"" + id.ownNumber + "\"," + std::to_string(type));
        }
    }
    if (args == "?") {
        if (name == "+CREG") return info("+CREG: 0," + std::to_string(net.registration));
        if (name == "+COPS") {
            // Registration state 1 is the home network and 5 is roaming; in any other state no
            // operator is named.
            const bool registered = net.registration == 1 || net.registration == 5;
            if (!registered || net.operatorName.empty()) return info("+COPS: 0");
            return info("+COPS: 0,0,\"" + net.operatorName + "\"");
        }
    }
    // The network scan lists the one network there is, available or current (TS 27.007), with
    // the modes and formats the phone takes. A real scan takes 30 s to 3 minutes: `stall` it.
    if (name == "+COPS" && args == "=?") {
        const bool registered = net.registration == 1 || net.registration == 5;
        return info("+COPS: (" + std::string(registered ? "2" : "1") + ",\"" + net.operatorName +
                    "\",\"Tarvo\",\"25099\"),,(0-4),(0-2)");
    }
    // These settings are accepted without effect: the +CREG query above keeps reporting mode 0.
    if ((name == "+CREG" && (args == "=0" || args == "=1" || args == "=2")) ||
        (name == "+COPS" && args == "=0")) {
        return Outcome{};
    }
    return std::nullopt;
}

PhoneModel::Outcome PhoneModel::sParameter(std::string_view args) {
    Outcome out;
    const size_t mark = args.find_first_of("?=");
    // The mark is also the number of digits before it, so this refuses a missing number, one of
    // more than three digits, and a parameter with neither '?' nor '='. "7?" has its mark at 1 and
    // reads parameter 7.
    if (mark == 0 || mark > 3 || mark == std::string_view::npos) {
        out.final = Outcome::Final::Error;
        return out;
    }
    const int number = std::stoi(std::string(args.substr(0, mark)));
    if (args[mark] == '?') {
        auto found = sParameters_.find(number);
        // A parameter that was never set reads as 0 and is shown as 000.
        const int value = found != sParameters_.end() ? found->second : 0;
        // V.250: an S-parameter's value is shown as three decimal digits.
        char shown[8];
        std::snprintf(shown, sizeof shown, "%03d", value % 1000);
        out.info = infoLine(shown);
        return out;
    }
    const std::string_view value = args.substr(mark + 1);
    if (value.empty() || value.size() > 3) {
        out.final = Outcome::Final::Error;
        return out;
    }
    sParameters_[number] = std::stoi(std::string(value));
    return out;
}

// Selects up to three storages, in the order read, write, receive. The choice is built in a copy
// and taken over only when every name has passed, so an error in the second name leaves the first
// selection unchanged too. Places not given keep their storage: a single "ME" changes only the one
// for reading.
PhoneModel::Outcome PhoneModel::selectStorages(std::string_view args) {
    Outcome out;
    std::vector<std::string_view> names = splitArgs(args);
    if (names.size() > 3) {
        out.final = Outcome::Final::Error;
        return out;
    }
    size_t chosen[3] = {memories_[0], memories_[1], memories_[2]};
    for (size_t i = 0; i < names.size(); ++i) {
        // With this option set, a bare SM is refused with +CMS ERROR 302, while "SM" in quotes is
        // accepted.
        if (options_.quotedStorageNames && !isQuoted(names[i])) {
            out.final = Outcome::Final::CmsError;
            out.cmsError = kOperationNotAllowed;
            return out;
        }
        const std::string name = upper(unquoted(names[i]));
        auto found = std::find(kStorageNames.begin(), kStorageNames.end(), name);
        const auto index = static_cast<size_t>(found - kStorageNames.begin());
        // Place 0 is the storage for reading, the only one where SR is allowed.
        if (found == kStorageNames.end() || (i > 0 && index == kStatusReportStorage)) {
            out.final = Outcome::Final::Error;
            return out;
        }
        chosen[i] = index;
    }
    std::copy(std::begin(chosen), std::end(chosen), std::begin(memories_));
    std::string line = "+CPMS: ";
    for (size_t i = 0; i < 3; ++i) {
        const Storage &s = storages_[memories_[i]];
        if (i) line += ',';
        line += std::to_string(s.used()) + ',' + std::to_string(s.capacity());
    }
    out.info = infoLine(line);
    return out;
}

// Reads from the first selected storage. The answer is a header line with the status and the TPDU
// length, followed by the PDU as stored, including its service-centre part, which that length
// leaves out.
PhoneModel::Outcome PhoneModel::readMessage(std::string_view args) {
    Outcome out;
    std::optional<int> index = parseNumber(args);
    if (!index) {
        out.final = Outcome::Final::Error;
        return out;
    }
    Storage::Message *message = storages_[memories_[0]].at(*index);
    if (!message) {
        out.final = Outcome::Final::CmsError;
        out.cmsError = kInvalidMemoryIndex;
        return out;
    }
    out.info = infoLine("+CMGR: " + std::to_string(message->stat) + ",," +
                        std::to_string(tpduLength(message->pdu))) +
               message->pdu + std::string(lineEnd());
    // Done after the answer is built, so the first read still shows status 0 and the next one
    // shows 1. Sent and unsent messages keep their status.
    if (message->stat == 0) message->stat = 1;  // reading marks a received message read
    return out;
}

// Works on the first selected storage. A missing flag counts as 0 and deletes the one message at
// the index. With a higher flag the index must still be a number, but it plays no part in what is
// deleted.
PhoneModel::Outcome PhoneModel::deleteMessages(std::string_view args) {
    Outcome out;
    std::vector<std::string_view> values = splitArgs(args);
    std::optional<int> index = parseNumber(values[0]);
    std::optional<int> flag = values.size() == 2 ? parseNumber(values[1]) : 0;
    if (!index || !flag || values.size() > 2 || *flag > 4) {
        out.final = Outcome::Final::Error;
        return out;
    }
    Storage &storage = storages_[memories_[0]];
    if (*flag == 0) {
        if (!storage.valid(*index)) {
            out.final = Outcome::Final::CmsError;
            out.cmsError = kInvalidMemoryIndex;
            return out;
        }
        storage.erase(*index);
        return out;
    }
    // <delflag> 1: all read; 2: also sent; 3: also unsent; 4: everything (TS 27.005 3.5.4).
    for (int i = 1; i <= storage.capacity(); ++i) {
        Storage::Message *message = storage.at(i);
        if (!message) continue;
        const int stat = message->stat;
        // With flag 2, for instance, messages of status 1 and 3 go, while unread (0) and unsent
        // (2) ones stay. Only flag 4 removes unread messages.
        if (*flag == 4 || stat == 1 || (*flag >= 2 && stat == 3) || (*flag >= 3 && stat == 2)) {
            storage.erase(i);
        }
    }
    return out;
}

// There is at most one call, so its number in the list is fixed at 1. Without a call the command
// answers a bare OK. The direction is 1 for incoming and 0 for outgoing.
PhoneModel::Outcome PhoneModel::listCalls(Clock::time_point now) const {
    Outcome out;
    if (!call_) return out;
    out.info = infoLine("+CLCC: 1," + std::to_string(call_->incoming ? 1 : 0) + ',' +
                        std::to_string(stateOf(*call_, now)) + ",0,0,\"" + call_->number + "\"," +
                        std::to_string(numberType(call_->number)));
    return out;
}

std::string PhoneModel::infoLine(std::string_view line) const {
    std::string out(lineEnd());
    out += line;
    out += lineEnd();
    return out;
}

// For a played call the state is worked out from the time since dialling and not stored. With
// dialingMs 2000 and alertingMs 3000, it is dialling at 1500 ms, alerting from 2000 ms and active
// from 5000 ms. Other calls report their stored state.
int PhoneModel::stateOf(const Call &call, Clock::time_point now) const {
    if (!call.playing) return call.state;
    const auto elapsed = now - call.dialled;
    if (elapsed < std::chrono::milliseconds(options_.dialingMs)) return kDialing;
    if (elapsed < std::chrono::milliseconds(options_.dialingMs + options_.alertingMs)) {
        return kAlerting;
    }
    return kActive;
}

Reply PhoneModel::submit(std::string_view pduText, bool cancelled, Clock::time_point now) {
    const int expected = expectedPduOctets_;
    // Cleared before anything else, so one AT+CMGS covers one submission, even when it is
    // cancelled or refused.
    expectedPduOctets_ = -1;
    if (cancelled) return Reply{{framed("OK")}, {}};
    // Recorded before the checks, so refused PDUs are listed here as well; a cancelled one is not.
    // keepSent() receives only accepted messages.
    sentPdus_.emplace_back(pduText);

    std::optional<pdu::Submit> parsed = pdu::parseSubmit(pduText);
    // The length given with AT+CMGS must match the TPDU, as a phone checks it (unless a
    // scripted prompt left it open).
    if (!parsed ||
        (expected != kAnyLength && parsed->tpduOctets != static_cast<size_t>(expected))) {
        return Reply{{framed("+CMS ERROR: " + std::to_string(kInvalidPduParameter))}, {}};
    }
    const int reference = nextReference_;
    // References run from 1 to 255 and then start at 1 again, so they fit the single octet of a
    // status report. A refused PDU does not use one up.
    nextReference_ = reference == 255 ? 1 : reference + 1;
    keepSent(*parsed);
    if (parsed->statusReportRequested()) {
        pendingReports_.push_back(
            PendingReport{now + std::chrono::milliseconds(options_.reportDelayMs), reference,
                          parsed->destination, pdu::timestampOf(std::time(nullptr))});
    }
    return Reply{{infoLine("+CMGS: " + std::to_string(reference)) + framed("OK")}, {}};
}

// Records the text of an accepted message. Parts of a long message wait in partialMessages_ until
// all have come, and are then recorded as one message.
void PhoneModel::keepSent(const pdu::Submit &submit) {
    // Address type 0x91 marks an international number, whose digits are stored without the plus
    // sign.
    const std::string to = (submit.destination.type == 0x91 ? "+" : "") + submit.destination.digits;
    if (!submit.concatenation) {
        sentMessages_.push_back(SentMessage{to, submit.text, 1});
        return;
    }
    const pdu::Concatenation &element = *submit.concatenation;
    auto partial =
        std::find_if(partialMessages_.begin(), partialMessages_.end(), [&](const auto &m) {
            // All three must agree, so the same reference used for another recipient or another
            // number of parts starts a separate message.
            return m.to == to && m.reference == element.reference && m.parts == element.parts;
        });
    if (partial == partialMessages_.end()) {
        if (partialMessages_.size() == kMaxPartialMessages)
            partialMessages_.erase(partialMessages_.begin());
        // New entries go to the end, so the one dropped above when the list is full is the one
        // begun first. The iterator is set anew because push_back may have moved the elements.
        partialMessages_.push_back(PartialMessage{to, element.reference, element.parts, {}});
        partial = partialMessages_.end() - 1;
    }
    partial->texts.emplace(element.part, submit.text);  // a part sent again counts once
    // Counts distinct parts. Of three parts, receiving 1, 3 and 3 again leaves two entries and
    // waits; part 2 then completes the message.
    if (static_cast<int>(partial->texts.size()) < partial->parts) return;
    std::string text;
    for (const auto &[number, part] : partial->texts) text += part;
    sentMessages_.push_back(SentMessage{to, text, partial->parts});
    partialMessages_.erase(partial);
}

// Turns the reports whose time has come into stored messages and returns their +CDSI lines.
// Calling it again with the same time does not repeat them, because they are removed afterwards
// with the same test.
std::vector<std::string> PhoneModel::due(Clock::time_point now) {
    std::vector<std::string> lines;
    auto isDue = [&](const PendingReport &r) { return r.due <= now; };
    for (const PendingReport &report : pendingReports_) {
        if (!isDue(report)) continue;
        int index;
        std::vector<std::string> more = statusReport(report.reference, report.recipient, 0, &index);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    // A report is removed even when the SR storage was full and statusReport() gave no line, so it
    // is not tried again.
    std::erase_if(pendingReports_, isDue);
    return lines;
}

// Returns the earliest time at which due() will have something to do, or nothing when no report is
// waiting. The list is not sorted by time, so all entries are compared.
std::optional<Clock::time_point> PhoneModel::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const PendingReport &report : pendingReports_) {
        if (!next || report.due < *next) next = report.due;
    }
    return next;
}

// Produces the lines of one ring. The first ring creates the incoming call and later ones leave it
// as it is, so this can be called for each repetition.
std::vector<std::string> PhoneModel::ring(const std::string &number, Clock::time_point now) {
    if (!call_) call_ = Call{number, true, kIncoming, false, now};
    return {framed(extendedRing_ ? "+CRING: VOICE" : "RING"),
            framed("+CLIP: \"" + number + "\"," + std::to_string(numberType(number)))};
}

void PhoneModel::stopRinging() {
    // An answered call is no longer ringing and stays in place.
    if (ringing()) call_.reset();
}

// Encodes an incoming message, stores its parts in SM as unread and returns one +CMTI line for
// each part stored. The slots used are appended to indices in order of arrival.
std::vector<std::string> PhoneModel::newMessage(const std::string &from, const std::string &text,
                                                const LongMessage &how, std::vector<int> *indices) {
    pdu::Deliver deliver{options_.serviceCentre, from, text, pdu::timestampOf(std::time(nullptr))};
    const bool own = how.reference < 0;
    // A reference of 0 or more in how is used as it is; a negative one asks for the model's own
    // counter. In the 16-bit form 0x1000 is added, so counter value 5 becomes 0x1005, which does
    // not fit in one octet.
    const int reference = !own                      ? how.reference
                          : how.sixteenBitReference ? 0x1000 + nextLongReference_
                                                    : nextLongReference_;
    const std::vector<std::string> pdus =
        pdu::encodeDeliverParts(deliver, reference, how.sixteenBitReference);
    const int count = static_cast<int>(pdus.size());
    std::vector<int> order;
    if (count == 1) {
        order = {1};
    } else {
        // The counter moves on only when it was used for a message of several parts, running from
        // 1 to 255 and round again.
        if (own) nextLongReference_ = nextLongReference_ == 255 ? 1 : nextLongReference_ + 1;
        // An explicit order may repeat parts or leave them out, and numbers that do not exist are
        // skipped: with three parts, {3, 1, 7} delivers 3 and then 1. The reversed setting applies
        // only when no order is given.
        for (int part : how.order) {
            if (part >= 1 && part <= count) order.push_back(part);
        }
        if (how.order.empty()) {
            for (int part = 1; part <= count; ++part) order.push_back(part);
            if (how.reversed) std::reverse(order.begin(), order.end());
        }
    }
    std::vector<std::string> lines;
    for (int part : order) {
        const int index =
            storage("SM")->add(Storage::Message{0, pdus[static_cast<size_t>(part - 1)]});
        // SM is full: the remaining parts are dropped, while those already stored stay and are
        // still announced.
        if (index < 0) break;
        indices->push_back(index);
        lines.push_back(framed("+CMTI: \"SM\"," + std::to_string(index)));
    }
    return lines;
}

// Stores a status report in SR and returns the +CDSI line announcing it. When SR is full, index is
// set to -1 and no line is returned. Submission and discharge both carry the current time.
std::vector<std::string> PhoneModel::statusReport(int reference, const pdu::Address &recipient,
                                                  int status, int *index) {
    pdu::StatusReport report;
    report.serviceCentre = options_.serviceCentre;
    report.reference = static_cast<uint8_t>(reference);
    report.recipient = recipient;
    report.submitted = pdu::timestampOf(std::time(nullptr));
    report.discharged = report.submitted;
    report.status = static_cast<uint8_t>(status);
    *index = storage("SR")->add(Storage::Message{0, pdu::encodeStatusReport(report)});
    if (*index < 0) return {};
    return {framed("+CDSI: \"SR\"," + std::to_string(*index))};
}

// Ends the call from the network side and returns the result code to send. The code is framed and
// returned even when there was no call.
std::vector<std::string> PhoneModel::endCall(std::string_view resultCode) {
    call_.reset();
    return {framed(resultCode)};
}

// Puts a PDU straight into a storage without announcing it. Returns the 1-based index, or -1 both
// for an unknown name and for a full storage.
int PhoneModel::store(const std::string &name, const std::string &pduHex, int stat) {
    Storage *target = storage(name);
    if (!target) return -1;
    return target->add(Storage::Message{stat, pduHex});
}

void PhoneModel::setCallState(int state) {
    if (!call_) return;
    // Playing must be switched off, or stateOf() would go on deriving the state from the clock and
    // ignore the one set here.
    call_->playing = false;
    call_->state = state;
}

// Returns a snapshot with the state as of the given time. A played call can therefore give a
// different state at each request without anything being stored.
std::optional<CallInfo> PhoneModel::call(Clock::time_point now) const {
    if (!call_) return std::nullopt;
    return CallInfo{call_->number, call_->incoming, stateOf(*call_, now)};
}

// Looks a storage up by name without regard to case and returns null for an unknown name. The
// constructor creates SM, ME, MT and SR, which is why the calls with fixed names use the result
// unchecked.
Storage *PhoneModel::storage(std::string_view name) {
    const std::string wanted = upper(name);
    for (Storage &s : storages_) {
        if (s.name() == wanted) return &s;
    }
    return nullptr;
}

const Storage *PhoneModel::storage(std::string_view name) const {
    const std::string wanted = upper(name);
    for (const Storage &s : storages_) {
        if (s.name() == wanted) return &s;
    }
    return nullptr;
}

}  // namespace tarvo::sim
