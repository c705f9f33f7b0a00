// What the random phone answers to each command line, with the token that names the line's
// instance, and the unsolicited lines it makes: its storage, its call, its messages. Pure logic
// on strings, no I/O and no locking; RandomPhone calls it under its own lock. When an answer
// goes out, and whether one does, is RandomPhone's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvo_sim/random_phone.h"

namespace tarvo::sim {

enum class LineKind {
    Check,    // ATS3?, AT+CMGF?: the driver's checks
    Setup,    // the initialisation dialogue and the storage list
    Storage,  // AT+CPMS=<storage>
    Read,     // AT+CMGR=<index>
    Delete,   // AT+CMGD=<index>
    Calls,    // AT+CLCC
    HangUp,   // AT+CHUP, ATH
    Dial,     // ATD<number>;
    Plain,    // AT+CMUT=, AT+CLVL=, AT+VTS=, AT: OK alone
    Status,   // AT+CGMI ... AT+CBC
    Raw,      // anything else: a caller's own command
};

struct Answer {
    std::vector<std::string> info;  // information text, each line framed ("\r\n...\r\n")
    std::string final;              // the final result line, unframed; empty: no answer
    std::string value;              // see LineRecord::value
};

struct Unsolicited {
    std::string bytes;          // its lines, framed
    std::vector<int> messages;  // the messages it announces
};

class RandomAnswers {
  public:
    RandomAnswers(const RandomPhoneOptions &options, const RandomProfile &profile);

    // line starts with "AT" (either case).
    static LineKind classify(std::string_view line);
    // The answer to a line of that kind, its side effects done (a storage selected, a call
    // made or ended, a message marked read). random draws what the content leaves open (a
    // dial's result, a registration).
    Answer answer(std::string_view line, LineKind kind, int serial, Random &random);
    // A refusal the phone makes of a command it would have answered: no side effect.
    static std::string refusal(LineKind kind, Random &random);
    static bool isRefusal(std::string_view final);

    // An unsolicited line: RING with +CLIP, +CMTI for a message it stores now, +CREG: <stat>,
    // or NO CARRIER while a call is up (which ends it). Never NO CARRIER inside the answer to a
    // dial, which would be taken for the dial's result.
    Unsolicited unsolicited(Random &random, bool insideDial);
    // The final result of line `serial` went out: a dial answered OK puts its call up.
    void written(int serial);

    const std::vector<StoredMessage> &messages() const { return messages_; }
    std::vector<StoredMessage> &messages() { return messages_; }
    const std::vector<std::string> &callerNumbers() const { return callerNumbers_; }

  private:
    struct Call {
        std::string number;
        int dialSerial = 0;
        bool up = false;  // its OK has gone out
    };
    static constexpr int kCapacity = 100;
    static constexpr int kStoredBefore = 2;

    Answer status(std::string_view upper, int serial, Random &random);
    Answer select(std::string_view upper);
    Answer read(std::string_view upper);
    Answer dial(std::string_view line, int serial, Random &random);
    Answer raw(std::string_view line, int serial);
    const StoredMessage &store();       // a new message in the first free location of SM
    std::string storageCounts() const;  // "<used>,<total>" of the storage selected
    std::string pduOf(const StoredMessage &message) const;

    const RandomPhoneOptions options_;
    const RandomProfile profile_;
    const std::string sessionTag_;        // in the texts of messages, so that no session shares one
    std::vector<std::optional<int>> sm_;  // message ids by location - 1
    std::vector<bool> read_;              // a message read once is read
    size_t selected_ = 0;                 // 0: SM, 1: ME (always empty)
    std::vector<StoredMessage> messages_;
    std::vector<std::string> callerNumbers_;
    std::optional<Call> call_;
    // AT+CSQ's <rssi>,<ber> and AT+CBC's <bcs>,<level> pairs, each used once a session (then
    // again from the start), in an order drawn from the seed.
    std::vector<std::pair<int, int>> signals_;
    std::vector<std::pair<int, int>> batteries_;
    size_t nextSignal_ = 0;
    size_t nextBattery_ = 0;
    // For misattribute: the last raw line and AT+CGMI answered.
    std::string lastRawLine_ = "AT+NONE";
    int lastRawSerial_ = 0;
    int lastMakerSerial_ = 0;
};

}  // namespace tarvo::sim
