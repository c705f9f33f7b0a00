// tarvo-phone: a simulated GSM phone on a pseudo-terminal. It prints the terminal's path on the
// first line of standard output, answers the AT dialogue like a phone in PDU mode, plays a
// dialled call as alerted and then answered, and plays events typed on standard input or read
// from a script. Its own messages go to standard error; nothing but the phone's answers ever
// goes to the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvo_sim/sim_phone.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tarvo::sim::DialAnswer;
using tarvo::sim::SimPhone;

// The defaults named here are set elsewhere: the report delay in parseArguments(), the ring
// interval in Settings, the others in tarvo::sim::Options. A change there needs one here.
constexpr char kUsage[] =
    "usage: tarvo-phone [options]\n"
    "\n"
    "A simulated GSM phone on a pseudo-terminal. Prints the terminal's path on the first\n"
    "line of standard output; pass that path to the driver as its port name.\n"
    "\n"
    "options:\n"
    "  --link PATH          also make a symbolic link PATH to the terminal (replaces an\n"
    "                       existing symbolic link, never another file; removed at exit)\n"
    "  --dial-answer WHAT   answer to ATD: ok (default), busy, error, no-carrier,\n"
    "                       no-dialtone, cme-error, no-answer, none\n"
    "  --answer-delay MS    pause before every answer, as a slow phone makes (default 0)\n"
    "  --report-delay MS    delay of a requested delivery report (default 3000)\n"
    "  --dialing MS         a dialled call is dialling this long (default 1000),\n"
    "  --alerting MS        then alerting this long (default 3000), then active\n"
    "  --ring-interval MS   time between rings of an incoming call (default 3000)\n"
    "  --parts ORDER        how the parts of a long message arrive (see the command parts)\n"
    "  --reference-bits N   the reference of long messages: 8 (default) or 16\n"
    "  --escape HOW         what an ESC outside a \"> \" prompt does (see the command\n"
    "                       escape): ignored (default) or starts-line\n"
    "  --script FILE        play the commands in FILE first, then read standard input\n"
    "  --quiet              do not log the traffic on standard error\n"
    "  --help               show this text\n";

// Printed by --help and by the command "help". It has to follow the chain of commands in
// Player::execute(), which does not read it.
constexpr char kCommands[] =
    "commands (one per line; also in a --script file, where # starts a comment):\n"
    "  ring NUMBER          incoming call: RING and +CLIP every ring interval until it is\n"
    "                       answered (ATA), hung up (ATH, AT+CHUP) or stopped\n"
    "  stop                 the caller gives up: no more rings\n"
    "  sms NUMBER TEXT...   a message from NUMBER, stored in SM and announced with +CMTI;\n"
    "                       a text longer than one message (160 characters of the GSM\n"
    "                       alphabet, 70 others) arrives in parts (concatenated messages),\n"
    "                       each stored and announced by itself\n"
    "  parts ORDER          how the parts of the long messages from now on arrive: in-order\n"
    "                       (the start), reverse, or part numbers in the order they come,\n"
    "                       e.g. 2,1,3; a part left out is lost (1,3), one named twice comes\n"
    "                       twice (1,2,2,3); numbers past a message's parts are passed over\n"
    "  reference-bits N     the reference of the long messages from now on: 8 (element 00,\n"
    "                       the start) or 16 (element 08)\n"
    "  report REF NUMBER [STATUS]  a delivery report, stored in SR and announced with +CDSI\n"
    "  store STORAGE PDU [STAT]  put a PDU (hex, service-centre part first) into a storage\n"
    "                       without announcing it; STAT as +CMGR gives it (default 1, read)\n"
    "  hangup               the far end hangs up: NO CARRIER\n"
    "  busy                 the far end is busy: BUSY\n"
    "  nodialtone           the network is gone: NO DIALTONE\n"
    "  status N             +CLCC reports state N for the current call from now on\n"
    "                       (0 active, 1 held, 2 dialling, 3 alerting, 4 incoming, 5 waiting)\n"
    "  report-delay MS      delay of delivery reports from now on\n"
    "  answer-delay MS      pause before every answer from now on (as --answer-delay)\n"
    "  signal RSSI [BER]    what AT+CSQ reports: RSSI 0 to 31 (-113 to -51 dBm) or 99 (not\n"
    "                       known), BER 0 to 7 or 99 (default: as it was)\n"
    "  register STATE       what AT+CREG? reports: home, roaming, searching, denied, none\n"
    "                       or unknown; AT+COPS? names no operator unless home or roaming\n"
    "  operator NAME...     the operator AT+COPS? names (UTF-8; sent in code page 1251)\n"
    "  battery PERCENT      the charge AT+CBC reports, 0 to 100\n"
    "  refuse COMMAND       answer ERROR to COMMAND from now on; a trailing * stands for\n"
    "                       any rest (refuse AT+CSQ, refuse AT+CG*)\n"
    "  ignore COMMAND       answer nothing to COMMAND from now on (* as for refuse)\n"
    "  restore COMMAND      answer COMMAND as before refuse, ignore or stall\n"
    "  stall MS COMMAND     answer COMMAND MS late from now on (and, one line at a time,\n"
    "                       every line that comes meanwhile); * as for refuse\n"
    "  check HOW            how the phone answers the driver's check ATS3?: value (013 and\n"
    "                       OK, the default), ok (a bare OK), error, cme-error (+CME ERROR:\n"
    "                       4) or none (no answer)\n"
    "  escape HOW           what an ESC outside a \"> \" prompt does: ignored (the start;\n"
    "                       the line that follows is answered) or starts-line (as phonesim:\n"
    "                       the ESC starts a line that is not understood and not answered)\n"
    "  chatter MS N LINE... every MS ms, write LINE N times as lines of its own (a flood:\n"
    "                       chatter 1 100 RING), until chatter off\n"
    "  sleep MS             pause before the next command (for scripts)\n"
    "  help                 show this text\n"
    "  quit                 end the program\n";

// A signal handler may interrupt the program anywhere, and this type is one it may write. run()
// looks at it before each round; it is not reset, so one signal is enough to end the program.
volatile sig_atomic_t stopSignal = 0;

// Only stores the number. Ending the program here would skip the destructors, and with them the
// removal of the link.
void onSignal(int signal) {
    stopSignal = signal;
}

// Takes decimal digits only: a sign, a blank or an empty text gives no value, so "-5" is refused
// whatever the range. Both ends of the range are allowed.
std::optional<int> number(std::string_view text, int min, int max) {
    // Nine digits reach at most 999999999, which fits into a 32-bit int, so the sum below cannot
    // overflow. Leading zeros count as digits.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

// What follows the first `words` words of a line, leading blanks removed.
std::string_view restAfter(std::string_view line, int words) {
    constexpr std::string_view kBlanks = " \t";
    // Each round drops the blanks before a word and then the word. For "sms +123 hello there" and
    // 2 words that leaves " hello there", and the last step removes the blank. Blanks inside the
    // rest stay as typed. The result points into the caller's text and is valid only as long as
    // that is.
    for (int i = 0; i < words; ++i) {
        // With nothing left to find the search returns npos; taking the smaller of that and the
        // length leaves an empty view, where removing npos characters would be undefined.
        line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
        line.remove_prefix(std::min(line.find_first_of(kBlanks), line.size()));
    }
    line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
    return line;
}

// +CREG <stat> by its name (TS 27.007).
std::optional<int> registration(std::string_view text) {
    if (text == "none") return 0;
    if (text == "home") return 1;
    if (text == "searching") return 2;
    if (text == "denied") return 3;
    if (text == "unknown") return 4;
    if (text == "roaming") return 5;
    return std::nullopt;
}

// The same without blanks at its end, which nobody means to be part of a name or a command.
std::string trimmedRestAfter(std::string_view line, int words) {
    std::string_view rest = restAfter(line, words);
    // For "AT+CBC  " the last other character is at 5, so 6 are kept and 2 removed. For a rest of
    // blanks alone the search gives npos, and npos + 1 wraps to 0, which removes everything.
    rest.remove_suffix(rest.size() - std::min(rest.find_last_not_of(" \t") + 1, rest.size()));
    return std::string(rest);
}

// The order of the parts of long messages, set in how: in-order, reverse, or part numbers
// like 2,1,3. false, with how untouched, for anything else.
bool partsOrder(std::string_view text, tarvo::sim::LongMessage &how) {
    // Works on a copy, so that a list that turns out wrong halfway has not changed the caller's
    // setting. The copy also carries over the reference size, which is not decided here.
    tarvo::sim::LongMessage changed = how;
    changed.order.clear();
    changed.reversed = text == "reverse";
    if (text != "in-order" && text != "reverse") {
        // For "2,1" the first round takes "2" and cuts the text to "1"; the second finds no comma,
        // takes "1" and ends. An empty piece is no number, so "1,,2" and "2," are refused.
        for (std::string_view rest = text;;) {
            const size_t comma = rest.find(',');
            // A message's part number is a single octet that starts at 1, hence 1 to 255.
            std::optional<int> part = number(rest.substr(0, comma), 1, 255);
            if (!part) return false;
            changed.order.push_back(*part);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    how = changed;
    return true;
}

// "8" gives a value that is false, and a wrong word gives no value, so callers have to test for
// presence before they use the result.
std::optional<bool> sixteenBits(std::string_view text) {
    if (text == "8") return false;
    if (text == "16") return true;
    return std::nullopt;
}

// Whether an ESC outside a prompt starts a line of its own (Options::escapeStartsLine).
std::optional<bool> escapeStartsLine(std::string_view text) {
    if (text == "ignored") return false;
    if (text == "starts-line") return true;
    return std::nullopt;
}

// "none" and "no-answer" are different: the first maps to Silent, the second to NoAnswer.
std::optional<DialAnswer> dialAnswer(std::string_view text) {
    if (text == "ok") return DialAnswer::Ok;
    if (text == "busy") return DialAnswer::Busy;
    if (text == "error") return DialAnswer::Error;
    if (text == "no-carrier") return DialAnswer::NoCarrier;
    if (text == "no-dialtone") return DialAnswer::NoDialtone;
    if (text == "cme-error") return DialAnswer::CmeError;
    if (text == "no-answer") return DialAnswer::NoAnswer;
    if (text == "none") return DialAnswer::Silent;
    return std::nullopt;
}

// Traffic as one readable line: control characters escaped.
std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xC1 is negative and would be printed as FFFFFFC1;
        // as unsigned char it gives C1.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u >= 0x7F) {
            // A backslash, "x", two digits and the closing NUL take 5 of the 8 bytes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// SimPhone calls this through Options::trace, which run() sets unless --quiet was given. "<<"
// marks what the client wrote, ">>" what the phone answered.
void logTraffic(bool fromClient, std::string_view bytes) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part within the second. Both parts of the stamp come from the same
    // reading of the clock, so they cannot disagree when a second turns over.
    const auto millis = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    // One call writes the whole entry, so that it stays together among the program's other
    // messages on standard error.
    std::fprintf(stderr, "%s.%03d %s %s\n", stamp, static_cast<int>(millis.count()),
                 fromClient ? "<<" : ">>", printable(bytes).c_str());
}

// What the command line decides. The options go to the SimPhone; the ring interval is kept apart
// from them because Player, not the phone, times the repeated rings.
struct Settings {
    std::string link;
    std::string script;
    bool quiet = false;
    milliseconds ringInterval{3000};
    tarvo::sim::Options options;
};

// Parses the command line; returns the exit code when the program should end at once.
std::optional<int> parseArguments(int argc, char **argv, Settings &settings) {
    // Set before the arguments are read, so that an option given by the user replaces the value.
    settings.options.playCall = true;
    settings.options.reportDelayMs = 3000;
    // Nothing in this program asks the phone for the bytes it received, and it may run for a long
    // time, so there is no use in keeping them.
    settings.options.keepReceived = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Ends the parsing at once with code 0; arguments after it are not looked at, while a
        // wrong one before it has already been refused.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << '\n' << kCommands;
            return 0;
        }
        if (arg == "--quiet") {
            settings.quiet = true;
            continue;
        }
        // All options from here on take a value. An unknown word in last place ends up here too,
        // which is why the message names both causes; an unknown word with something after it gets
        // to the "bad option" message below.
        if (i + 1 >= argc) {
            std::cerr << "tarvo-phone: unknown option or missing value: " << arg << '\n'
                      << "Try 'tarvo-phone --help'.\n";
            return 2;
        }
        const std::string_view value = argv[++i];
        constexpr int kMaxMs = 24 * 3600 * 1000;
        // Worked out for every value, even a path, and empty when it is not a number from 0 to
        // 86400000. The options that need a time test it as part of their condition, so with a bad
        // time they match no branch and fall through to the refusal at the end.
        std::optional<int> ms = number(value, 0, kMaxMs);
        bool ok = true;
        if (arg == "--link") {
            settings.link = value;
        } else if (arg == "--script") {
            settings.script = value;
        } else if (arg == "--dial-answer") {
            std::optional<DialAnswer> answer = dialAnswer(value);
            ok = answer.has_value();
            if (ok) settings.options.dialAnswer = *answer;
        } else if (arg == "--answer-delay" && ms) {
            settings.options.answerDelayMs = *ms;
        } else if (arg == "--report-delay" && ms) {
            settings.options.reportDelayMs = *ms;
        } else if (arg == "--dialing" && ms) {
            settings.options.dialingMs = *ms;
        } else if (arg == "--alerting" && ms) {
            settings.options.alertingMs = *ms;
        } else if (arg == "--parts") {
            ok = partsOrder(value, settings.options.longMessage);
        } else if (arg == "--reference-bits") {
            std::optional<bool> sixteen = sixteenBits(value);
            ok = sixteen.has_value();
            if (ok) settings.options.longMessage.sixteenBitReference = *sixteen;
        } else if (arg == "--escape") {
            std::optional<bool> starts = escapeStartsLine(value);
            ok = starts.has_value();
            if (ok) settings.options.escapeStartsLine = *starts;
        } else if (arg == "--ring-interval" && ms && *ms > 0) {
            // Zero is refused here: with no time between rings, Player::tick() would ring again in
            // every round of the loop.
            settings.ringInterval = milliseconds(*ms);
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "tarvo-phone: bad option or value: " << arg << ' ' << value << '\n'
                      << "Try 'tarvo-phone --help'.\n";
            return 2;
        }
    }
    return std::nullopt;
}

// A symbolic link to the terminal, removed again when the program ends, if it still points
// there.
class Link {
  public:
    // Throws when the link cannot be made, and main() turns that into a message and exit code 1.
    // The destructor does not run for an object whose constructor threw, so a file that was
    // refused here is not touched afterwards.
    Link(std::string path, const std::string &target) : path_(std::move(path)), target_(target) {
        struct stat st {};
        // lstat() looks at the link itself; stat() would follow it and report nothing for one that
        // points to a terminal long gone, and symlink() would then fail because the name is taken.
        if (::lstat(path_.c_str(), &st) == 0) {
            // Replacing a stale link from an earlier run is expected; anything else at that
            // path is not ours to remove.
            if (!S_ISLNK(st.st_mode)) {
                throw std::runtime_error(path_ + " exists and is not a symbolic link");
            }
            if (::unlink(path_.c_str()) != 0) {
                throw std::runtime_error(path_ + ": " + std::strerror(errno));
            }
        }
        if (::symlink(target_.c_str(), path_.c_str()) != 0) {
            throw std::runtime_error(path_ + ": " + std::strerror(errno));
        }
    }
    // Another run may have replaced the link with one to its own terminal in the meantime.
    // Comparing the target first leaves that one in place.
    ~Link() {
        char buffer[4096];
        ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
        // readlink() gives a length and no closing NUL, so the text is taken by its length. A
        // negative result means that the link is gone or no link any more.
        if (n > 0 && std::string_view(buffer, static_cast<size_t>(n)) == target_) {
            ::unlink(path_.c_str());
        }
    }
    // A copy would remove the link when it is destroyed, while the original still counts on it.
    // run() builds the object in place in its optional, so no copy is needed.
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

  private:
    std::string path_;
    std::string target_;
};

// Turns command lines into calls on the phone and keeps what the phone is not asked to keep: when
// the next ring is due, until when a "sleep" lasts and the full setting for long messages. No
// method here waits; run() calls them in turn from one thread and does the waiting, with the times
// that tick() and resumeAt() give it.
class Player {
  public:
    Player(SimPhone &phone, milliseconds ringInterval, tarvo::sim::LongMessage longMessage)
        : phone_(phone), ringInterval_(ringInterval), longMessage_(std::move(longMessage)) {}

    // Set by "quit" and only reported here, so that run() returns normally and its link and phone
    // are destroyed in order.
    bool quit() const { return quit_; }
    // A "sleep" holds the next command until then.
    Clock::time_point resumeAt() const { return resumeAt_; }

    // The first word and the number of arguments choose the branch. A wrong number of arguments
    // matches none and gets the general complaint at the end, while a wrong value is refused
    // inside its branch with the usage of that command. A refusal goes to standard error and does
    // not end the program or the script.
    void execute(std::string_view line) {
        std::istringstream in{std::string(line)};
        std::string word;
        if (!(in >> word) || word.front() == '#') return;
        std::vector<std::string> args;
        for (std::string a; in >> a;) args.push_back(a);
        const Clock::time_point now = Clock::now();

        if (word == "help") {
            std::cout << kCommands << std::flush;
        } else if (word == "quit" || word == "exit") {
            quit_ = true;
        } else if (word == "ring" && args.size() == 1) {
            // ring() gives the first ring at once; tick() takes over from there, one interval
            // later. A second "ring" starts the interval anew.
            ringing_ = true;
            nextRing_ = now + ringInterval_;
            phone_.ring(args[0]);
        } else if (word == "stop" && args.empty()) {
            ringing_ = false;
            phone_.stopRinging();
        } else if (word == "sms" && !args.empty()) {
            // The text is the rest of the line as typed, spaces included.
            try {
                // A negative result means that there was no free place. Text or number the phone
                // cannot put into a message comes back as an exception instead, caught here so
                // that one bad line does not end the program.
                if (phone_.newMessage(args[0], std::string(restAfter(line, 2))) < 0) {
                    error("SM is full; the message is dropped");
                }
            } catch (const std::invalid_argument &e) {
                error(e.what());
            }
        } else if (word == "parts" && args.size() == 1) {
            // On failure partsOrder() leaves longMessage_ alone, so it still matches what the
            // phone uses.
            if (!partsOrder(args[0], longMessage_)) {
                return error("usage: parts in-order|reverse|N,N,... (part numbers from 1)");
            }
            phone_.setLongMessage(longMessage_);
        } else if (word == "reference-bits" && args.size() == 1) {
            std::optional<bool> sixteen = sixteenBits(args[0]);
            if (!sixteen) return error("usage: reference-bits 8|16");
            longMessage_.sixteenBitReference = *sixteen;
            // The phone takes both settings for long messages together. Sending the stored copy
            // keeps the other one: after "parts 2,1", "reference-bits 16" changes the reference
            // and the order stays 2,1.
            phone_.setLongMessage(longMessage_);
        } else if (word == "report" && (args.size() == 2 || args.size() == 3)) {
            std::optional<int> reference = number(args[0], 0, 255);
            // A status left out counts as 0, but one that is given and wrong gives no value and is
            // refused, so a typing error does not pass for the default.
            std::optional<int> status = args.size() == 3 ? number(args[2], 0, 255) : 0;
            if (!reference || !status) return error("usage: report REF NUMBER [STATUS]");
            try {
                if (phone_.statusReport(*reference, args[1], *status) < 0) {
                    error("SR is full; the report is dropped");
                }
            } catch (const std::invalid_argument &e) {
                error(e.what());
            }
        } else if (word == "store" && (args.size() == 2 || args.size() == 3)) {
            std::optional<int> stat = args.size() == 3 ? number(args[2], 0, 3) : 1;
            if (!stat) return error("usage: store STORAGE PDU [STAT], STAT from 0 to 3");
            if (phone_.store(args[0], args[1], *stat) < 0) {
                error(args[0] + " is full or no storage of this phone; nothing stored");
            }
        } else if (word == "hangup" && args.empty()) {
            // Cleared before the call is ended, so tick() has no ring left to give for it.
            ringing_ = false;
            phone_.remoteHangUp();
        } else if (word == "busy" && args.empty()) {
            phone_.remoteBusy();
        } else if (word == "nodialtone" && args.empty()) {
            phone_.remoteNoDialtone();
        } else if (word == "status" && args.size() == 1) {
            std::optional<int> state = number(args[0], 0, 5);
            if (!state) return error("usage: status N, N from 0 to 5");
            // A state can only be set on a call that exists. The value is checked first, so a bad
            // number gets the usage text even when there is no call.
            if (!phone_.call()) return error("there is no call");
            phone_.setCallState(*state);
        } else if (word == "report-delay" && args.size() == 1) {
            std::optional<int> ms = number(args[0], 0, 24 * 3600 * 1000);
            if (!ms) return error("usage: report-delay MS");
            phone_.setReportDelay(milliseconds(*ms));
        } else if (word == "answer-delay" && args.size() == 1) {
            std::optional<int> ms = number(args[0], 0, 600000);
            if (!ms) return error("usage: answer-delay MS, 0 to 600000");
            phone_.setAnswerDelay(milliseconds(*ms));
        } else if (word == "signal" && (args.size() == 1 || args.size() == 2)) {
            std::optional<int> rssi = number(args[0], 0, 99);
            // The 0 for a missing error rate only gets it past the check below. It is not stored,
            // as the test of the argument count further down shows: "signal 31" after "signal 99
            // 99" reports 31,99.
            std::optional<int> ber = args.size() == 2 ? number(args[1], 0, 99) : 0;
            // number() allows 0 to 99, so the gaps 32 to 98 and 8 to 98 are closed here. Both
            // values are checked before either is stored: "signal 5 8" changes nothing.
            if (!rssi || (*rssi > 31 && *rssi != 99) || !ber || (*ber > 7 && *ber != 99)) {
                return error("usage: signal RSSI [BER], RSSI 0 to 31 or 99, BER 0 to 7 or 99");
            }
            // The phone takes the network as a whole, so the present one is read, one part changed
            // and all of it handed back. Starting from an empty Network would reset the operator,
            // the battery and the rest.
            tarvo::sim::Network network = phone_.network();
            network.rssi = *rssi;
            if (args.size() == 2) network.ber = *ber;
            phone_.setNetwork(network);
        } else if (word == "register" && args.size() == 1) {
            std::optional<int> stat = registration(args[0]);
            if (!stat) {
                return error("usage: register home|roaming|searching|denied|none|unknown");
            }
            tarvo::sim::Network network = phone_.network();
            network.registration = *stat;
            phone_.setNetwork(network);
        } else if (word == "operator" && !args.empty()) {
            // The name goes out between double quotes, which it must not end.
            const std::string name = trimmedRestAfter(line, 1);
            // Refused before the phone is touched, so the earlier name stays in use.
            if (name.find('"') != std::string::npos) {
                return error("an operator name cannot hold a double quote");
            }
            tarvo::sim::Network network = phone_.network();
            network.operatorName = name;
            phone_.setNetwork(network);
        } else if (word == "battery" && args.size() == 1) {
            std::optional<int> percent = number(args[0], 0, 100);
            if (!percent) return error("usage: battery PERCENT, 0 to 100");
            tarvo::sim::Network network = phone_.network();
            network.battery = *percent;
            phone_.setNetwork(network);
        } else if ((word == "refuse" || word == "ignore" || word == "restore") && !args.empty()) {
            // A command line may hold blanks, in a quoted text: the rest of the line is one.
            const std::string command = trimmedRestAfter(line, 1);
            // Drops the earlier rule first, so that repeated commands do not pile up rules.
            // "restore" needs nothing more than this step, which is why it has no line of its own
            // below.
            phone_.forget(command);
            if (word == "refuse") phone_.answer(command, {"\r\nERROR\r\n"});
            if (word == "ignore") phone_.silence(command);
        } else if (word == "stall" && args.size() >= 2) {
            std::optional<int> ms = number(args[0], 0, 600000);
            if (!ms) return error("usage: stall MS COMMAND, MS 0 to 600000");
            // Two words are skipped, "stall" and the time; what is left is the command, blanks
            // inside it included.
            const std::string command = trimmedRestAfter(line, 2);
            phone_.forget(command);
            phone_.stall(command, milliseconds(*ms));
        } else if (word == "check" && args.size() == 1) {
            static constexpr char kCheck[] = "ATS3?";
            // With the rule gone the phone answers by its own model again, which is what "value"
            // asks for, so that word needs no branch.
            phone_.forget(kCheck);
            if (args[0] == "ok") {
                phone_.answer(kCheck, {"\r\nOK\r\n"});
            } else if (args[0] == "error") {
                phone_.answer(kCheck, {"\r\nERROR\r\n"});
            } else if (args[0] == "cme-error") {
                phone_.answer(kCheck, {"\r\n+CME ERROR: 4\r\n"});
            } else if (args[0] == "none") {
                phone_.silence(kCheck);
            } else if (args[0] != "value") {
                return error("usage: check value|ok|error|cme-error|none");
            }
        } else if (word == "escape" && args.size() == 1) {
            std::optional<bool> starts = escapeStartsLine(args[0]);
            if (!starts) return error("usage: escape ignored|starts-line");
            phone_.setEscapeStartsLine(*starts);
        } else if (word == "chatter" && args.size() == 1 && args[0] == "off") {
            phone_.stopChatter();
        } else if (word == "chatter" && args.size() >= 3) {
            std::optional<int> ms = number(args[0], 1, 3600 * 1000);
            std::optional<int> count = number(args[1], 1, 10000);
            if (!ms || !count) return error("usage: chatter MS N LINE..., MS from 1, N 1 to 10000");
            // Three words are skipped: "chatter", the time and the count. The line breaks on both
            // sides make each repeat a line of its own.
            const std::string text = "\r\n" + trimmedRestAfter(line, 3) + "\r\n";
            std::string bytes;
            // All repeats go into one block that is written every interval: "chatter 1 100 RING"
            // makes 100 times 8 bytes, 800 bytes each millisecond.
            for (int i = 0; i < *count; ++i) bytes += text;
            phone_.chatter(std::move(bytes), milliseconds(*ms));
        } else if (word == "sleep" && args.size() == 1) {
            std::optional<int> ms = number(args[0], 0, 24 * 3600 * 1000);
            if (!ms) return error("usage: sleep MS");
            // Only notes the time, since waiting here would also hold up the rings. run() keeps
            // calling tick() while the script is held.
            resumeAt_ = now + milliseconds(*ms);
        } else {
            error("unknown command or wrong arguments: " + std::string(line) + " (type help)");
        }
    }

    // Rings again while the incoming call is neither answered nor ended. Returns when the
    // next ring is due, if one is.
    std::optional<Clock::time_point> tick(Clock::time_point now) {
        if (!ringing_) return std::nullopt;
        if (now >= nextRing_) {
            // Checked and rung in one step, so no ring follows the answer to ATA.
            ringing_ = phone_.ringAgain();
            // Counted from now and not from the time that was due, so a late round does not lead
            // to several rings in a row to catch up.
            nextRing_ = now + ringInterval_;
        }
        // The client can answer or end the call between two rings. Seeing that here stops the
        // timer at once and not only when the next ring would be due.
        if (ringing_ && !phone_.ringing()) ringing_ = false;
        return ringing_ ? std::optional(nextRing_) : std::nullopt;
    }

  private:
    // Goes to standard error, also with --quiet, which only turns off the traffic log.
    void error(const std::string &message) { std::cerr << "tarvo-phone: " << message << '\n'; }

    // Borrowed, so the phone has to outlive the player; in run() it is declared first and
    // destroyed last.
    SimPhone &phone_;
    milliseconds ringInterval_;
    tarvo::sim::LongMessage longMessage_;  // as the phone has it
    bool quit_ = false;
    bool ringing_ = false;
    // Has a meaning only while ringing_ is set.
    Clock::time_point nextRing_{};
    // The start of the clock lies in the past, so nothing is held until the first "sleep".
    Clock::time_point resumeAt_{};
};

int run(const Settings &settings) {
    std::deque<std::string> script;
    // Read before the phone exists, so a script that cannot be read ends the program without a
    // terminal, a link or a printed path. The lines are all taken into memory, and later changes
    // to the file have no effect.
    if (!settings.script.empty()) {
        std::ifstream file(settings.script);
        if (!file) {
            std::cerr << "tarvo-phone: cannot read " << settings.script << '\n';
            return 1;
        }
        for (std::string line; std::getline(file, line);) script.push_back(line);
    }

    tarvo::sim::Options options = settings.options;
    if (!settings.quiet) options.trace = logTraffic;
    SimPhone phone(options);
    // Declared after the phone and so destroyed before it: the link is gone before the terminal it
    // points to.
    std::optional<Link> link;
    if (!settings.link.empty()) link.emplace(settings.link, phone.devicePath());
    // Printed after the link is made, and flushed by endl. On a pipe the line would otherwise stay
    // in the buffer, and a program waiting for the path would wait on.
    std::cout << phone.devicePath() << std::endl;

    // Gets the same setting for long messages as the phone, so that the first change of one part
    // of it does not reset the other.
    Player player(phone, settings.ringInterval, options.longMessage);
    bool stdinOpen = true;
    std::string input;
    while (!player.quit() && !stopSignal) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> wake = player.tick(now);
        // The script runs first, then standard input; a "sleep" holds both.
        if (now >= player.resumeAt() && !script.empty()) {
            // One script line per round: going back to the top lets a "quit", a "sleep", a signal
            // or a due ring take effect before the next line is played.
            std::string line = std::move(script.front());
            script.pop_front();
            player.execute(line);
            continue;
        }
        // The loop has to wake for whichever comes first, the next ring or the end of a "sleep".
        if (now < player.resumeAt() && (!wake || player.resumeAt() < *wake)) {
            wake = player.resumeAt();
        }
        // Also the longest time for which a signal can go unnoticed if it arrives after the loop
        // condition was tested and before poll() starts.
        int timeout = 1000;
        if (wake) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin
            // until the time had come. A time already past becomes 0 below, because a negative
            // time-out would make poll() wait without end.
            auto left = std::chrono::ceil<milliseconds>(*wake - now).count();
            timeout = static_cast<int>(std::clamp<long>(left, 0, 1000));
        }
        // While this is false poll() gets no descriptor and is only a pause, and what is typed
        // stays unread. Once the input has ended it has to be left out for good, since poll()
        // would report its end again at once in each round.
        const bool readInput = stdinOpen && script.empty() && now >= player.resumeAt();
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&fd, readInput ? 1 : 0, timeout);
        if (ready <= 0) continue;  // time-out, or a signal: the loop checks it
        char buffer[1024];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No more input (a closed terminal, /dev/null): the phone keeps serving the line
            // until it is told to quit or gets a signal.
            stdinOpen = false;
            continue;
        }
        // A read can end in the middle of a line. The rest stays in input until its newline comes:
        // "sta" and then "tus 1\n" are played as "status 1".
        input.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos;) {
            std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            // Input with "\r\n" line ends would otherwise hand on the "\r" as part of the line,
            // and the rest of the line is taken as typed by some commands.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            player.execute(line);
            if (player.quit()) break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Settings settings;
    // The test is for presence, not for the value, so the 0 that follows --help ends the program
    // as well.
    if (std::optional<int> exitCode = parseArguments(argc, argv, settings)) return *exitCode;

    // Installed before run() makes the link, so that from then on these signals end the loop and
    // let the link be removed, where by default they would kill the process on the spot.
    struct sigaction action {};
    action.sa_handler = onSignal;  // no SA_RESTART: poll() returns and the loop ends
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Link, among others, reports failure by throwing. Catching it here means that what run() had
    // already built is destroyed on the way out, and the caller gets a message and exit code 1.
    try {
        return run(settings);
    } catch (const std::exception &e) {
        std::cerr << "tarvo-phone: " << e.what() << '\n';
        return 1;
    }
}
