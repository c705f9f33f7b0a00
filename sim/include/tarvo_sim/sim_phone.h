// A simulated GSM phone on a pseudo-terminal, for tests and for running the console without a
// modem. It is deliberately independent of the driver: it has its own AT dialogue and its own
// small PDU codec, so that a fault in the driver's code is not mirrored here unseen.
//
// The phone owns a pseudo-terminal. devicePath() names its slave side; a client (the driver)
// opens that path like a serial port. One thread reads what the client writes, records it,
// splits it into command lines at "\r" (as V.250 has it, a line starts at "AT" in either case;
// what comes before is ignored, and so is a line without it; see Options::escapeStartsLine for
// an ESC) and answers each line: first by the
// scripted rules (answer(), silence()), newest first, then by the built-in phone model. Unknown
// commands answer "\r\nERROR\r\n".
//
// All member functions may be called from any thread. Answers are written by the phone's own
// thread; send() and sendChunks() write on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sim {

// How the phone answers a dial command (ATD<number>;).
enum class DialAnswer {
    Ok,          // "OK": the call is up
    Error,       // "ERROR"
    Busy,        // "BUSY"
    NoCarrier,   // "NO CARRIER"
    NoDialtone,  // "NO DIALTONE"
    CmeError,    // "+CME ERROR: 30" (no network service), as phones with extended reports do
    NoAnswer,    // "NO ANSWER"
    Silent,      // nothing yet; the call stays in the dialling state until an event ends it
};

// What the phone says of itself and of its network (AT+CGMI ... AT+CBC); the operator of a
// bench sets these to show and test the status. Texts are UTF-8 here; the phone answers them in
// code page 1251 (Latin and Cyrillic letters; any other character as '?').
struct Identity {
    std::string manufacturer = "Tarvo";
    std::string model = "Simulated phone";
    std::string revision = "1.0";  // answered as "Revision: 1.0"
    std::string imei = "490154203237518";
    std::string imsi = "250991234567890";
    std::string ownNumber = "+79001234567";  // empty: AT+CNUM lists none
};

struct Network {
    int rssi = 20;         // AT+CSQ <rssi>: 0 to 31, 99 not known
    int ber = 0;           // AT+CSQ <ber>: 0 to 7, 99 not known
    int registration = 1;  // AT+CREG? <stat>: 0 none, 1 home, 2 searching, 3 denied, 5 roaming
    // AT+COPS? (long name, UTF-8; sent in code page 1251), none when not registered
    std::string operatorName = "Tarvo Mobile";
    int battery = 80;  // AT+CBC <bcl>, percent
};

// How the parts of a long message arrive: a text that newMessage() is given and that does not
// fit one message goes as concatenated parts, each stored in SM and announced by itself.
struct LongMessage {
    // The parts by number, in the order they go out; empty: all of them, part 1 first (the
    // last first when reversed). A number left out is a part that never comes, one named twice
    // comes twice, numbers past the message's part count are passed over.
    std::vector<int> order;
    bool reversed = false;
    // The concatenation element: 00 with an 8-bit reference, or 08 with a 16-bit one.
    bool sixteenBitReference = false;
    // The reference, cut to 8 or 16 bits; -1: the phone's own, one more for every long message
    // (1, 2, 3 ... with the 8-bit element; 4097, 4098 ... with the 16-bit one, so that both of
    // its octets count).
    int reference = -1;
};

// A message the phone took with AT+CMGS. A long one (parts with a concatenation element) is
// one message once all its parts are in: their texts joined in order, each part counted once.
struct SentMessage {
    std::string to;    // the destination, '+' in front for an international number
    std::string text;  // UTF-8
    int parts = 1;     // the parts it came in; 1 for a message of one
};

struct Options {
    // Echo every received byte back, as a phone does before "ATE0". ATE0/ATE1 in a command
    // line switch it, ATZ restores this setting.
    bool echo = false;
    // Pause between the end of a command line and the first byte of its answer.
    int answerDelayMs = 0;
    DialAnswer dialAnswer = DialAnswer::Ok;
    // A dialled call that the phone accepted: with playCall it is dialling (+CLCC state 2) for
    // dialingMs, then alerting (3) for alertingMs, then active (0); without, it is active at
    // once. setCallState() overrides either.
    bool playCall = false;
    int dialingMs = 1000;
    int alertingMs = 3000;
    // A submitted message that asks for a status report gets one this long after "+CMGS:".
    int reportDelayMs = 300;
    int storageCapacity = 30;  // messages in each of SM, ME, MT, SR
    // Take AT+CPMS storage names only in double quotes, as TS 27.005 has them and as phones
    // that follow V.250 strictly do; an unquoted name gets "+CMS ERROR: 302".
    bool quotedStorageNames = false;
    // End information text lines (+CMGR with its PDU, +CPMS, +CLCC, +CMGS ...) with a line
    // feed alone, as some phones do; result codes keep "\r\n".
    bool lineFeedOnly = false;
    // An ESC outside a "> " prompt starts the next line, as oFono's phonesim has it: that line
    // is then not understood and not answered at all (neither OK nor ERROR), so a client that
    // sends ESC before an ordinary command loses the command. Off (as most phones): whatever
    // precedes "AT" on a line is ignored, an ESC too. setEscapeStartsLine() changes it.
    bool escapeStartsLine = false;
    // The service centre the phone puts in front of stored messages; empty for none.
    std::string serviceCentre = "+79000000000";
    // How the parts of long messages arrive (setLongMessage() changes it).
    LongMessage longMessage{};
    Identity identity{};
    Network network{};
    // Keep what the client writes for received() and commands(). A long-running phone turns
    // this off so that memory does not grow with the traffic.
    bool keepReceived = true;
    // Called with every chunk read from the client (fromClient true) and written to it, in
    // order; on the phone's thread or a send() caller's, with the phone's lock held, so it
    // must not call back into the SimPhone.
    std::function<void(bool fromClient, std::string_view bytes)> trace = nullptr;
};

// How an event's lines go out: all in writes of `bytes` bytes (0: one write per line), `gap`
// apart, so that a client sees a line split across several reads.
struct Split {
    size_t bytes = 0;
    std::chrono::milliseconds gap{};
};

// When an event's announcement goes out.
enum class Announce {
    Now,           // at once, after any answer still going out
    InNextAnswer,  // inside the answer to the next command line (see interject())
};

// The call the phone has, as +CLCC lists it.
struct CallInfo {
    std::string number;
    bool incoming = false;
    int state = 0;  // +CLCC <stat>: 0 active, 2 dialling, 3 alerting, 4 incoming
};

class SimPhone {
  public:
    explicit SimPhone(Options options = {});
    ~SimPhone();  // stops and joins the phone's thread, closes the pseudo-terminal

    SimPhone(const SimPhone &) = delete;
    SimPhone &operator=(const SimPhone &) = delete;

    // Path of the pseudo-terminal's slave side, e.g. "/dev/pts/7".
    const std::string &devicePath() const;

    // Scripted answers override the phone model. pattern is a command line without its "\r";
    // a trailing '*' matches every line that starts with the rest. Each chunk is one write()
    // to the line, `gap` apart; an empty chunk writes nothing, so that {"", "\r\nOK\r\n"}
    // answers one gap late. An empty chunk list means silence. The newest matching rule wins.
    // Like a real phone, the phone answers one command line at a time: the answer to the next
    // line follows the last chunk of this one.
    void answer(std::string pattern, std::vector<std::string> chunks,
                std::chrono::milliseconds gap = {});
    void silence(std::string pattern);  // answer(pattern, {})
    // Answers what matches pattern as the phone model would, but `delay` later: a phone that
    // stalls on a command (and, answering one line at a time, on every line after it).
    void stall(std::string pattern, std::chrono::milliseconds delay);
    // Drops every scripted answer given for exactly this pattern, so that what it matched is
    // answered as before them.
    void forget(const std::string &pattern);
    // Answers pattern one byte at a time, `gap` apart: a phone that trickles.
    void trickle(std::string pattern, std::string_view answer, std::chrono::milliseconds gap);
    // The next answer to a line that matches pattern (as for answer(), PDU text included)
    // starts with these bytes, as when an unsolicited line or line noise reaches the client
    // just as the phone answers. Each is used once, the oldest matching one first.
    void interject(std::string pattern, std::string bytes);
    void setSilent(bool silent);            // answer nothing at all: a dead phone
    void setEscapeStartsLine(bool starts);  // Options::escapeStartsLine from now on

    std::string received() const;               // every byte the client wrote since the last clear
    void clearReceived();                       // also forgets commands()
    std::vector<std::string> commands() const;  // complete command lines, without "\r"
    // True as soon as received() contains needle; false when timeout passes first.
    bool waitFor(std::string_view needle, std::chrono::milliseconds timeout) const;

    void send(std::string_view bytes);  // unsolicited output in one write
    void sendChunks(std::vector<std::string> chunks, std::chrono::milliseconds gap);
    // Unsolicited output written by the phone's thread in these writes, `gap` apart, in order
    // with the answers: an answer to a command that comes meanwhile waits until the last
    // chunk is out, as on a real serial line, where a phone does not cut its own line.
    void unsolicited(std::vector<std::string> chunks, std::chrono::milliseconds gap);
    // Unsolicited output that arrives while the client waits for an answer: written after the
    // next command line the phone receives, before its answer (or in its place when the
    // phone does not answer it). One interjection per command line, in the order given.
    void interject(std::string bytes);
    // A phone that never stops talking: writes bytes every `every` until stopChatter(),
    // between and inside its answers. At most a few writes wait for a client that does not
    // read.
    void chatter(std::string bytes, std::chrono::milliseconds every);
    void stopChatter();

    // The far end goes away: closes the master side and the phone's own slave descriptor, so
    // the client's reads fail or see end of file. Nothing is answered afterwards.
    void hangUp();

    // --- The phone model -------------------------------------------------------------------
    // Events below are written by the phone's thread, after any answer still going out; they
    // return before the bytes are written.

    // An incoming call: "RING" and "+CLIP: "<number>",<type>" (145 with a leading '+', else
    // 129). The call is listed by +CLCC as incoming until ATA, ATH, AT+CHUP, stopRinging() or
    // remoteHangUp(). Call again for each further ring.
    void ring(const std::string &number, Split split = {});
    // Rings once more only while the incoming call is still ringing; false when it is not.
    bool ringAgain(Split split = {});
    void stopRinging();  // the caller gives up: the incoming call ends silently
    bool ringing() const;
    // A received message: an SMS-DELIVER (7-bit when every character is in the GSM default
    // alphabet, else UCS2; text in UTF-8) stored in SM and announced with "+CMTI: "SM",<index>".
    // A text longer than one message (160 characters of the 7-bit alphabet, 70 UCS2 units)
    // arrives as concatenated parts, each stored and announced by itself, as the LongMessage
    // of the options (or of setLongMessage()) has them: 153 characters a part, or 67 in UCS2
    // (152 and 66 with the 16-bit reference), at most 255 parts. Returns the index of the
    // first part stored, or -1 when none was (SM full: nothing is sent; the parts that do not
    // fit are dropped).
    int newMessage(const std::string &from, const std::string &text, Split split = {},
                   Announce when = Announce::Now);
    // The same, with the parts of a long text as `how` has them. Returns the index of every
    // part stored, in the order they went out.
    std::vector<int> newLongMessage(const std::string &from, const std::string &text,
                                    const LongMessage &how, Split split = {},
                                    Announce when = Announce::Now);
    void setLongMessage(const LongMessage &how);  // for the long messages from now on
    // A delivery report stored in SR and announced with "+CDSI: "SR",<index>". Returns the
    // index, or -1 when SR is full.
    int statusReport(int reference, const std::string &recipient, int status = 0, Split split = {},
                     Announce when = Announce::Now);
    // Puts a PDU (hex text, service-centre part first) into a storage without announcing it.
    // stat is the +CMGR status: 0 unread, 1 read, 2 unsent, 3 sent. Returns the index or -1.
    int store(const std::string &storage, const std::string &pduHex, int stat = 0);
    // The call ends from the far side with "NO CARRIER", "BUSY" or "NO DIALTONE"; the line is
    // sent even when there is no call.
    void remoteHangUp(Split split = {});
    void remoteBusy(Split split = {});
    void remoteNoDialtone(Split split = {});

    void setDialAnswer(DialAnswer answer);
    void setNetwork(const Network &network);  // from now on
    Network network() const;
    void setCallState(int state);  // the <stat> +CLCC reports for the current call from now on
    void setReportDelay(std::chrono::milliseconds delay);
    // The pause before every answer from now on (Options::answerDelayMs).
    void setAnswerDelay(std::chrono::milliseconds delay);

    std::optional<CallInfo> call() const;
    std::vector<std::string> sentPdus() const;  // PDU texts given to AT+CMGS, as received
    // The messages taken with AT+CMGS, in the order they were whole (see SentMessage). A PDU the
    // phone refuses is none. At most 16 long messages wait for their missing parts; a 17th
    // pushes out the one that has waited longest.
    std::vector<SentMessage> sentMessages() const;
    std::vector<std::string> tones() const;      // AT+VTS arguments, as received
    int mute() const;                            // last AT+CMUT value, -1 before the first
    int speakerLevel() const;                    // last AT+CLVL value, -1 before the first
    int used(const std::string &storage) const;  // messages in a storage, -1 for no such one

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::sim
