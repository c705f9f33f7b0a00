// Joins the parts of long messages (TS 23.040 concatenation) as the phone announces them, one
// by one, in any order, mixed with other messages and with the parts of other sets. Pure: no
// I/O, no clock of its own (the caller passes the time), no heap; its memory is fixed (about
// 11 KB). Not safe for concurrent use: one owner calls it, under its own lock.
//
// A set is the parts with the same originator number, the same reference and the same part
// count. An 8-bit reference and a 16-bit one are different references even where their numbers
// are the same (0x34 and 0x0034, TS 23.040 9.2.3.24.1 and 9.2.3.24.8): a phone numbers its
// long messages in one width, so two widths are two senders' or two phones' sets. It is handed
// out exactly once, as one LongSmsRecord:
// - complete, as soon as its last missing part comes;
// - incomplete, with the parts that came, once its time is up: the time-out (120 s unless the
//   caller sets another) counts from its first part, so the host hears of every set at most
//   that long after it began, however slowly its parts trickle in;
// - incomplete, when a new set finds all kMaxSets places taken: the oldest set (the one whose
//   first part came first, which is also the first whose time runs out) makes room.
// Nothing is dropped silently: every part given to Add that is held comes out in one record.
//
// A part that comes again while its set is held counts once: the first copy's text and
// location stay. A part that comes after its set was handed out starts a new set, which goes
// out incomplete in its time. Sets of more than CellLongPartsMax parts cannot be held (the
// record has room for 8): Add refuses their parts, and the caller reports each one alone, as
// it reports a message that is no part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

// One part as the caller read it. Texts are zero-terminated and read during Add only; the
// number is kept to 20 characters, the text to 160, the storage name to 3. A null text or name
// reads as empty. The record of a set is of a received message: type 0 (SMS-DELIVER).
struct MessagePart {
    const char *number;     // originator, as in SmsRecord
    uint16_t reference;     // the concatenation reference
    uint8_t referenceBits;  // its width: 8 or 16 (SmsPdu::referenceBits)
    uint8_t parts;          // parts in the set
    uint8_t part;           // this part's number, from 1
    const char *text;       // its text, code page 1251
    const char *storage;    // where it was read
    int32_t index;          // its location there
};

class MessageJoiner {
  public:
    static constexpr int kMaxSets = 8;                    // sets held at once
    static constexpr int64_t kDefaultTimeoutMs = 120000;  // from a set's first part

    enum class Result {
        Held,       // the part is kept; nothing to hand out
        Duplicate,  // its set holds that part already; it counts once, nothing to hand out
        Joined,     // it completed its set: out holds the set, complete
        Evicted,    // the part is kept in a new set; the memory was full, so out holds the
                    // oldest set, incomplete
        NotHeld,    // no part that can be held (more than 8 parts in its set, a count or a
                    // number of 0, a number past the count): out is untouched, and the caller
                    // reports the message alone
    };

    // timeoutMs below 1 takes 1.
    explicit MessageJoiner(int64_t timeoutMs = kDefaultTimeoutMs);

    // Takes one part that arrived at nowMs (a monotonic clock in milliseconds, the same for
    // every call). out is written only when the result says so, completely then.
    Result Add(const MessagePart &part, int64_t nowMs, LongSmsRecord &out);

    // Hands out one set whose time is up at nowMs, the oldest first, incomplete; false when
    // there is none. Call it until it gives false.
    bool Expire(int64_t nowMs, LongSmsRecord &out);

    // Hands out the oldest set, whatever its time, incomplete; false when none is held. For a
    // caller that closes and reports what it holds.
    bool TakeOldest(LongSmsRecord &out);

    // When the next set's time is up, for the caller's wait; false when none is held.
    bool NextExpiry(int64_t &atMs) const;

    int Held() const;

  private:
    struct Set {
        bool used;
        char number[21];
        uint16_t reference;
        uint8_t referenceBits;
        uint8_t parts;
        uint8_t received;
        uint8_t came;     // bit n - 1: part n came
        int64_t firstMs;  // when its first part came
        uint64_t order;   // the order in which sets began: the smallest is the oldest
        char texts[CellLongPartsMax][161];
        SmsLocation locations[CellLongPartsMax];
    };

    void Begin(Set &set, const MessagePart &part, int64_t nowMs);
    static bool Keep(Set &set, const MessagePart &part);  // false: the part is there already
    Set *Find(const MessagePart &part);
    Set *Oldest();
    const Set *Oldest() const;
    static void HandOut(Set &set, LongSmsRecord &out);

    int64_t timeoutMs_;
    uint64_t nextOrder_ = 0;
    Set sets_[kMaxSets] = {};
};

}  // namespace tarvo
