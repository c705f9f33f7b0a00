/*
 * Makes up the content of a simulated phone's answers and of the lines it sends unasked. A line
 * goes through classify(), whose result tells answer() which helper to use; written() must follow
 * once a dial's result has gone out, or its call never counts as up. The slots of sm_ hold message
 * ids that lead into messages_, and reading, deleting and unsolicited() share these slots. Many
 * answers carry the line's serial, so that a reply can be matched to the command that caused it.
 */
#include "random_answers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

#include "sim_pdu.h"

namespace tarvo::sim {
namespace {

// The salts are mixed into the session seed so that the two shuffles in the constructor run on
// separately seeded generators.
constexpr uint64_t kSignalSalt = 0x637371;   // "csq"
constexpr uint64_t kBatterySalt = 0x636263;  // "cbc"
constexpr int kInvalidMemoryIndex = 321;
constexpr int kOperationNotAllowed = 302;
constexpr char kServiceCentre[] = "+79000000000";

std::string upperOf(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string framed(std::string_view line) {
    std::string out = "\r\n";
    out += line;
    out += "\r\n";
    return out;
}

// Accepts a text that is a number from end to end, so "1,4" gives nullopt. The limit of nine
// characters keeps the value within int. A minus sign passes, "-5" giving -5, so callers check the
// lower bound themselves.
std::optional<int> numberOf(std::string_view text) {
    int value = 0;
    if (text.empty() || text.size() > 9) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The serial as the last digits of a number of `digits` digits.
std::string digitsEndingIn(const char *prefix, int serial, int digits) {
    std::string tail = std::to_string(serial);
    std::string out = prefix;
    // The prefix counts towards the length, a plus sign included: "35" with serial 42 and 15
    // digits leaves a width of 13 and gives 350000000000042. The subtraction is unsigned, so the
    // prefix must not be longer than digits. A serial wider than the space left is kept whole and
    // makes the result longer.
    const size_t width = static_cast<size_t>(digits) - out.size();
    if (tail.size() < width) out.append(width - tail.size(), '0');
    return out + tail;
}

// A Fisher-Yates shuffle from the back: position i - 1 is swapped with one drawn from those not
// yet settled, itself included. The order depends on nothing but the draws, so one seed repeats
// it. Lists of zero or one element draw nothing.
template <typename Pair>
void shuffle(std::vector<Pair> &pairs, Random &random) {
    for (size_t i = pairs.size(); i > 1; --i) std::swap(pairs[i - 1], pairs[random.below(i)]);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

RandomAnswers::RandomAnswers(const RandomPhoneOptions &options, const RandomProfile &profile)
    : options_(options),
      profile_(profile),
      sessionTag_(std::to_string(options.seed % 100000)),
      sm_(kCapacity),
      read_(kCapacity) {
    // 32 values of rssi with 8 of ber make 256 different pairs.
    for (int rssi = 0; rssi <= 31; ++rssi) {
        for (int ber = 0; ber <= 7; ++ber) signals_.emplace_back(rssi, ber);
    }
    // Two values of bcs with 101 percentages make 202 pairs.
    for (int bcs = 0; bcs <= 1; ++bcs) {
        for (int percent = 0; percent <= 100; ++percent) batteries_.emplace_back(bcs, percent);
    }
    // Messages that were there before the session, never announced: there is something to
    // read at the first locations.
    for (int i = 0; i < kStoredBefore; ++i) store();
    // With a generator for each list, a change in the length of one does not disturb the order of
    // the other.
    Random signalOrder(mixSeed(options.seed, kSignalSalt));
    Random batteryOrder(mixSeed(options.seed, kBatterySalt));
    shuffle(signals_, signalOrder);
    shuffle(batteries_, batteryOrder);
}

LineKind RandomAnswers::classify(std::string_view line) {
    const std::string up = upperOf(line);
    if (up == "ATS3?" || up == "AT+CMGF?") return LineKind::Check;
    // AT+CPMS=? has to be matched here, before the AT+CPMS= prefix below, which fits it too and
    // would turn the query into a storage selection.
    if (up == "ATZ" || up == "ATE0+CLIP=1" || up == "AT+CMGF=0" || up == "AT+CSMS=0" ||
        up == "AT+CPMS=?" || startsWith(up, "AT+CNMI=")) {
        return LineKind::Setup;
    }
    if (startsWith(up, "AT+CPMS=")) return LineKind::Storage;
    if (startsWith(up, "AT+CMGR=")) return LineKind::Read;
    if (startsWith(up, "AT+CMGD=")) return LineKind::Delete;
    if (up == "AT+CLCC") return LineKind::Calls;
    if (up == "AT+CHUP" || up == "ATH" || up == "ATH0") return LineKind::HangUp;
    // A dial without the closing semicolon falls through to Raw. dial() counts on the semicolon
    // when it cuts off the last character.
    if (startsWith(up, "ATD") && up.ends_with(';')) return LineKind::Dial;
    if (up == "AT" || startsWith(up, "AT+CMUT=") || startsWith(up, "AT+CLVL=") ||
        startsWith(up, "AT+VTS=")) {
        return LineKind::Plain;
    }
    for (const char *status : {"AT+CGMI", "AT+CGMM", "AT+CGSN", "AT+CIMI", "AT+CGMR", "AT+CNUM",
                               "AT+CSQ", "AT+CREG?", "AT+COPS?", "AT+CBC"}) {
        if (up == status) return LineKind::Status;
    }
    return LineKind::Raw;
}

Answer RandomAnswers::answer(std::string_view line, LineKind kind, int serial, Random &random) {
    const std::string up = upperOf(line);
    Answer answer;
    // OK is the default; the branches below replace it where the command fails or stays
    // unanswered.
    answer.final = "OK";
    switch (kind) {
        case LineKind::Check:
            if (up == "AT+CMGF?") {
                answer.info.push_back(framed("+CMGF: 0"));
                return answer;
            }
            switch (profile_.check) {
                case CheckForm::Value013:
                    answer.info.push_back(framed("013"));
                    return answer;
                case CheckForm::Value13:
                    answer.info.push_back(framed("13"));
                    return answer;
                case CheckForm::BareOk:
                    return answer;
                case CheckForm::Error:
                    answer.final = "ERROR";
                    return answer;
                case CheckForm::CmeError:
                    answer.final = "+CME ERROR: " + std::to_string(profile_.cmeError);
                    return answer;
                case CheckForm::Silent:
                    // An empty final result together with no information text means that nothing
                    // is sent.
                    answer.final.clear();
                    return answer;
            }
            return answer;
        case LineKind::Setup:
            if (up == "AT+CSMS=0") answer.info.push_back(framed("+CSMS: 1,1,1"));
            if (up == "AT+CPMS=?") {
                answer.info.push_back(
                    framed("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")"));
            }
            return answer;
        case LineKind::Storage:
            return select(up);
        case LineKind::Read:
            return read(up);
        case LineKind::Delete: {
            // Eight is the length of "AT+CMGD=". A second parameter, as in "1,4", makes numberOf()
            // fail and ends in the invalid index error.
            std::optional<int> index = numberOf(std::string_view(up).substr(8));
            if (!index || *index < 1 || *index > kCapacity) {
                answer.final = "+CMS ERROR: " + std::to_string(kInvalidMemoryIndex);
                return answer;
            }
            // Only the slot is emptied; the message stays in messages_, because ids are positions
            // there. An empty location, or any valid one while ME is selected, answers OK with
            // nothing changed.
            if (selected_ == 0) sm_[static_cast<size_t>(*index - 1)].reset();
            return answer;
        }
        case LineKind::Calls:
            // The call is listed from the moment dial() accepts it, even before written() marks it
            // as up.
            if (call_) {
                answer.info.push_back(framed("+CLCC: 1,0,0,0,0,\"" + call_->number + "\",129"));
            }
            return answer;
        case LineKind::HangUp:
            call_.reset();
            return answer;
        case LineKind::Dial:
            // dial() and raw() get the line as it was typed, since they hand parts of it back; the
            // other helpers get the upper-case copy.
            return dial(line, serial, random);
        case LineKind::Plain:
            return answer;
        case LineKind::Status:
            return status(up, serial, random);
        case LineKind::Raw:
            return raw(line, serial);
    }
    return answer;
}

std::string RandomAnswers::refusal(LineKind kind, Random &random) {
    // Drawn before the coin toss even if it goes unused, so that each refusal makes the same two
    // requests to random. Message commands ignore it and use 500.
    const int number = random.between(3, 100);
    if (random.below(2) == 0) return "ERROR";
    const bool message =
        kind == LineKind::Storage || kind == LineKind::Read || kind == LineKind::Delete;
    return (message ? "+CMS ERROR: " : "+CME ERROR: ") + std::to_string(message ? 500 : number);
}

// BUSY, NO CARRIER and NO ANSWER are results of a dial and do not count as refusals, but a dial's
// ERROR does.
bool RandomAnswers::isRefusal(std::string_view final) {
    return final == "ERROR" || startsWith(final, "+CME ERROR:") || startsWith(final, "+CMS ERROR:");
}

Answer RandomAnswers::status(std::string_view up, int serial, Random &random) {
    Answer answer;
    answer.final = "OK";
    // Sends the framed line and keeps the bare value beside it, for instance "+CSQ: 17,3" on the
    // wire and "17,3" as the value.
    auto text = [&](std::string line, std::string value) {
        answer.info.push_back(framed(line));
        answer.value = std::move(value);
    };
    const std::string tag = std::to_string(serial);
    if (up == "AT+CGMI") {
        // With misattribute on, the reply names the previous AT+CGMI while the value keeps the
        // right serial: after serials 5 and 9 the second reply says Maker-5 and its value is
        // Maker-9. The first query has no predecessor, marked by 0, and names itself.
        const int maker =
            options_.misattribute && lastMakerSerial_ != 0 ? lastMakerSerial_ : serial;
        lastMakerSerial_ = serial;
        text("Maker-" + std::to_string(maker), "Maker-" + tag);
    } else if (up == "AT+CGMM") {
        text("Model-" + tag, "Model-" + tag);
    } else if (up == "AT+CGSN") {
        const std::string imei = digitsEndingIn("35", serial, 15);
        text(imei, imei);
    } else if (up == "AT+CIMI") {
        const std::string imsi = digitsEndingIn("25099", serial, 15);
        text(imsi, imsi);
    } else if (up == "AT+CGMR") {
        text("Revision: Rev-" + tag, "Rev-" + tag);
    } else if (up == "AT+CNUM") {
        const std::string number = digitsEndingIn("+79", serial, 12);
        text("+CNUM: \"\",\"" + number + "\",145", number);
    } else if (up == "AT+CSQ") {
        // The counter keeps rising and the remainder wraps it, so query 257 gets the first pair
        // again.
        const auto [rssi, ber] = signals_[nextSignal_++ % signals_.size()];
        const std::string pair = std::to_string(rssi) + "," + std::to_string(ber);
        text("+CSQ: " + pair, pair);
    } else if (up == "AT+CREG?") {
        constexpr int kStats[] = {0, 1, 2, 3, 5};
        const int stat = kStats[random.below(std::size(kStats))];
        text("+CREG: 0," + std::to_string(stat), std::to_string(stat));
    } else if (up == "AT+COPS?") {
        text("+COPS: 0,0,\"Op-" + tag + "\"", "Op-" + tag);
    } else if (up == "AT+CBC") {
        const auto [bcs, level] = batteries_[nextBattery_++ % batteries_.size()];
        const std::string pair = std::to_string(bcs) + "," + std::to_string(level);
        text("+CBC: " + pair, pair);
    }
    return answer;
}

std::string RandomAnswers::storageCounts() const {
    const int used = static_cast<int>(
        std::count_if(sm_.begin(), sm_.end(), [](const auto &slot) { return slot.has_value(); }));
    return std::to_string(selected_ == 0 ? used : 0) + "," + std::to_string(kCapacity);
}

Answer RandomAnswers::select(std::string_view up) {
    Answer answer;
    std::string_view name = up.substr(8);
    // Only the first storage named matters: "SM","ME","ME" selects SM. Without a comma, find()
    // gives npos and the whole text is kept. The quotes are optional.
    name = name.substr(0, name.find(','));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    if (name == "SM" || name == "ME") {
        // Set before storageCounts() runs, because the counts describe the storage now selected.
        // An unknown name leaves the old selection in place.
        selected_ = name == "SM" ? 0 : 1;
        const std::string counts = storageCounts();
        answer.info.push_back(framed("+CPMS: " + counts + "," + counts + "," + counts));
        answer.value = counts;
        answer.final = "OK";
    } else {
        answer.final = "+CMS ERROR: " + std::to_string(kOperationNotAllowed);
    }
    return answer;
}

std::string RandomAnswers::pduOf(const StoredMessage &message) const {
    // The timestamp is the moment of encoding, not of arrival, so reading one message twice can
    // give two different PDUs.
    const pdu::Deliver deliver{kServiceCentre, message.number, message.text,
                               pdu::timestampOf(std::time(nullptr))};
    return pdu::encodeDeliver(deliver);
}

Answer RandomAnswers::read(std::string_view up) {
    Answer answer;
    std::optional<int> index = numberOf(up.substr(8));
    const bool inRange = index && *index >= 1 && *index <= kCapacity;
    // The 0 is a stand-by for a bad index; the test below checks inRange first and so never looks
    // at that slot.
    const size_t slot = inRange ? static_cast<size_t>(*index - 1) : 0;
    if (!inRange || selected_ != 0 || !sm_[slot]) {
        answer.final = "+CMS ERROR: " + std::to_string(kInvalidMemoryIndex);
        return answer;
    }
    // Ids start at 1, so message n is element n - 1.
    const StoredMessage &message = messages_[static_cast<size_t>(*sm_[slot] - 1)];
    const std::string pdu = pduOf(message);
    // The +CMGR header counts the octets after the service-centre part.
    const int serviceCentre = std::stoi(pdu.substr(0, 2), nullptr, 16);
    // Two hex digits make an octet, and the first octet gives the length of the service-centre
    // part without itself. A PDU of 60 digits that starts with 07 has 30 - 1 - 7 = 22 octets to
    // report.
    const int length = static_cast<int>(pdu.size() / 2) - 1 - serviceCentre;
    answer.info.push_back(
        framed("+CMGR: " + std::to_string(read_[slot] ? 1 : 0) + ",," + std::to_string(length)) +
        pdu + "\r\n");
    // Set after the header is built, so the first read reports 0 and later ones 1.
    read_[slot] = true;
    answer.value = message.number + " " + message.text;
    answer.final = "OK";
    return answer;
}

Answer RandomAnswers::dial(std::string_view line, int serial, Random &random) {
    Answer answer;
    constexpr const char *kResults[] = {"OK", "BUSY", "NO CARRIER", "NO ANSWER", "ERROR"};
    // Drawn even when a call is up and the result is overruled, so a dial takes the same draw
    // either way.
    answer.final = kResults[random.below(std::size(kResults))];
    // A phone with a call up takes no second one.
    if (call_) answer.final = "ERROR";
    if (answer.final == "OK") {
        // Drops "ATD" and the semicolon: "ATD123;" has 7 characters, and 3 from position 3 are
        // "123". The call starts as not up and waits for written() with this serial.
        std::string number(line.substr(3, line.size() - 4));
        call_ = Call{std::move(number), serial, false};
    }
    answer.value = answer.final;
    return answer;
}

Answer RandomAnswers::raw(std::string_view line, int serial) {
    Answer answer;
    std::string named(line);
    int namedSerial = serial;
    if (options_.misattribute) {
        // Each exchange stores the current line or serial and yields the one before, so the reply
        // describes the previous raw command. The first one gets the initial AT+NONE and 0.
        named = std::exchange(lastRawLine_, std::string(line));
        namedSerial = std::exchange(lastRawSerial_, serial);
    }
    // The command's name: what follows "AT" up to its first parameter.
    std::string_view name = std::string_view(named).substr(2);
    // The name ends at the first "=", "?" or ";" and is at most 24 characters long; npos also
    // falls back to 24. AT+FOO=1 with serial 7 is answered +FOO: "AT+FOO=1",7.
    name = name.substr(0, std::min(name.find_first_of("=?;"), size_t{24}));
    if (name.empty()) name = "AT";
    answer.info.push_back(
        framed(std::string(name) + ": \"" + named + "\"," + std::to_string(namedSerial)));
    answer.final = "OK";
    return answer;
}

Unsolicited RandomAnswers::unsolicited(Random &random, bool insideDial) {
    Unsolicited out;
    const bool callUp = call_ && call_->up;
    // RING, +CMTI, +CREG, NO CARRIER.
    const int roll = static_cast<int>(random.below(100));
    // Out of 100 rolls, 30 mean RING, 30 a new message, 25 +CREG and 15 NO CARRIER. A choice that
    // is not possible now, such as a message when SM is full, ends in the +CREG at the bottom.
    const int choice = roll < 30 ? 0 : roll < 60 ? 1 : roll < 85 ? 2 : 3;
    const bool full = std::none_of(sm_.begin(), sm_.end(), [](const auto &s) { return !s; });
    if (choice == 3 && callUp && !insideDial) {
        call_.reset();
        out.bytes = framed("NO CARRIER");
        return out;
    }
    if (choice == 0) {
        const std::string number = digitsEndingIn("+7916", random.between(0, 9999999), 12);
        // Recorded so that callerNumbers() can later tell which numbers were announced.
        callerNumbers_.push_back(number);
        out.bytes = framed("RING") + framed("+CLIP: \"" + number + "\",145");
        return out;
    }
    if (choice == 1 && !full) {
        const StoredMessage &message = store();
        out.messages.push_back(message.id);
        out.bytes = framed("+CMTI: \"SM\"," + std::to_string(message.index));
        return out;
    }
    constexpr int kStats[] = {0, 1, 2, 3, 5};
    out.bytes = framed("+CREG: " + std::to_string(kStats[random.below(std::size(kStats))]));
    return out;
}

// Needs a free location, since the search result is used unchecked; unsolicited() tests for that
// first. Ids are not reused but locations are: with ids 1 and 2 stored and location 1 deleted, the
// next message is id 3 at location 1. The reference returned holds until the next call, which may
// move the vector's elements.
const StoredMessage &RandomAnswers::store() {
    StoredMessage message;
    message.id = static_cast<int>(messages_.size()) + 1;
    message.number = digitsEndingIn("7901", message.id, 11);
    message.text = "Msg " + std::to_string(message.id) + " s" + sessionTag_;
    auto free = std::find_if(sm_.begin(), sm_.end(), [](const auto &s) { return !s; });
    message.index = static_cast<int>(free - sm_.begin()) + 1;
    *free = message.id;
    // The location may have held a message that was read, and its mark must not pass to the new
    // one.
    read_[static_cast<size_t>(message.index - 1)] = false;
    messages_.push_back(std::move(message));
    return messages_.back();
}

void RandomAnswers::written(int serial) {
    // The serial ties the result to the dial that made the call. If that call has ended, or
    // another dial has made the present one, nothing changes.
    if (call_ && call_->dialSerial == serial) call_->up = true;
}

}  // namespace tarvo::sim
