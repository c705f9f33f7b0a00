// Joining the parts of long messages in fixed memory: kMaxSets sets, each with room for the
// texts and locations of CellLongPartsMax parts. Every copy is bounded by its field.
#include "message_joiner.h"

#include <cstdint>
#include <cstring>

namespace tarvo {
namespace {

constexpr size_t kMaxPartChars = 160;

// Copies at most size - 1 characters and zero-fills the rest of the field.
void CopyField(char *to, size_t size, const char *from) {
    if (from == nullptr) from = "";
    size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i) to[i] = from[i];
    for (; i < size; ++i) to[i] = '\0';
}

// Whether the field holds the text as CopyField keeps it: cut to size - 1 characters.
bool SameField(const char *field, size_t size, const char *text) {
    if (text == nullptr) text = "";
    for (size_t i = 0; i + 1 < size; ++i) {
        if (field[i] != text[i]) return false;
        if (text[i] == '\0') return true;
    }
    return true;
}

// Whether nowMs is timeoutMs or more after startMs, without overflow for any pair of clocks;
// a clock that went back counts as no time passed.
bool TimeIsUp(int64_t startMs, int64_t nowMs, int64_t timeoutMs) {
    if (nowMs < startMs) return false;
    return static_cast<uint64_t>(nowMs) - static_cast<uint64_t>(startMs) >=
           static_cast<uint64_t>(timeoutMs);
}

}  // namespace

MessageJoiner::MessageJoiner(int64_t timeoutMs) : timeoutMs_(timeoutMs < 1 ? 1 : timeoutMs) {}

MessageJoiner::Result MessageJoiner::Add(const MessagePart &part, int64_t nowMs,
                                         LongSmsRecord &out) {
    if (part.parts == 0 || part.parts > CellLongPartsMax || part.part == 0 ||
        part.part > part.parts) {
        return Result::NotHeld;
    }
    if (part.parts == 1) {
        // A set of one part is whole as it comes: it takes no place, so it pushes no set out.
        Set single{};
        Begin(single, part, nowMs);
        Keep(single, part);
        HandOut(single, out);
        return Result::Joined;
    }
    Result result = Result::Held;
    Set *set = Find(part);
    if (set == nullptr) {
        for (Set &candidate : sets_) {
            if (!candidate.used) {
                set = &candidate;
                break;
            }
        }
        if (set == nullptr) {
            set = Oldest();
            HandOut(*set, out);
            result = Result::Evicted;
        }
        Begin(*set, part, nowMs);
    }
    if (!Keep(*set, part)) return Result::Duplicate;
    if (set->received < set->parts) return result;
    HandOut(*set, out);
    return Result::Joined;
}

void MessageJoiner::Begin(Set &set, const MessagePart &part, int64_t nowMs) {
    std::memset(&set, 0, sizeof set);
    set.used = true;
    CopyField(set.number, sizeof set.number, part.number);
    set.reference = part.reference;
    set.referenceBits = part.referenceBits;
    set.parts = part.parts;
    set.firstMs = nowMs;
    set.order = nextOrder_++;
}

bool MessageJoiner::Keep(Set &set, const MessagePart &part) {
    const unsigned slot = part.part - 1u;
    const auto bit = static_cast<uint8_t>(1u << slot);
    if ((set.came & bit) != 0) return false;
    set.came = static_cast<uint8_t>(set.came | bit);
    ++set.received;
    CopyField(set.texts[slot], sizeof set.texts[slot], part.text);
    CopyField(set.locations[slot].storage, sizeof set.locations[slot].storage, part.storage);
    set.locations[slot].index = part.index;
    return true;
}

bool MessageJoiner::Expire(int64_t nowMs, LongSmsRecord &out) {
    Set *due = nullptr;
    for (Set &set : sets_) {
        if (set.used && TimeIsUp(set.firstMs, nowMs, timeoutMs_) &&
            (due == nullptr || set.order < due->order)) {
            due = &set;
        }
    }
    if (due == nullptr) return false;
    HandOut(*due, out);
    return true;
}

bool MessageJoiner::TakeOldest(LongSmsRecord &out) {
    Set *oldest = Oldest();
    if (oldest == nullptr) return false;
    HandOut(*oldest, out);
    return true;
}

bool MessageJoiner::NextExpiry(int64_t &atMs) const {
    bool any = false;
    for (const Set &set : sets_) {
        if (!set.used) continue;
        // Capped where the sum would pass the clock's range.
        const int64_t due =
            set.firstMs > INT64_MAX - timeoutMs_ ? INT64_MAX : set.firstMs + timeoutMs_;
        if (!any || due < atMs) atMs = due;
        any = true;
    }
    return any;
}

int MessageJoiner::Held() const {
    int held = 0;
    for (const Set &set : sets_) held += set.used ? 1 : 0;
    return held;
}

MessageJoiner::Set *MessageJoiner::Find(const MessagePart &part) {
    for (Set &set : sets_) {
        if (set.used && set.reference == part.reference &&
            set.referenceBits == part.referenceBits && set.parts == part.parts &&
            SameField(set.number, sizeof set.number, part.number)) {
            return &set;
        }
    }
    return nullptr;
}

MessageJoiner::Set *MessageJoiner::Oldest() {
    return const_cast<Set *>(static_cast<const MessageJoiner *>(this)->Oldest());
}

const MessageJoiner::Set *MessageJoiner::Oldest() const {
    const Set *oldest = nullptr;
    for (const Set &set : sets_) {
        if (set.used && (oldest == nullptr || set.order < oldest->order)) oldest = &set;
    }
    return oldest;
}

// Writes the whole record (zero-filled first, so nothing of an earlier one shows) and frees the
// set's place.
void MessageJoiner::HandOut(Set &set, LongSmsRecord &out) {
    std::memset(&out, 0, sizeof out);
    CopyField(out.number, sizeof out.number, set.number);
    size_t length = 0;
    for (unsigned i = 0; i < set.parts; ++i) {
        if ((set.came & (1u << i)) == 0) continue;
        for (size_t k = 0; k < kMaxPartChars && set.texts[i][k] != '\0'; ++k) {
            out.text[length++] = set.texts[i][k];
        }
        out.locations[i] = set.locations[i];
    }
    static_assert(CellLongPartsMax * kMaxPartChars == CellLongTextMax);
    out.type = 0;
    out.reference = set.reference;
    out.parts = set.parts;
    out.received = set.received;
    out.complete = set.received == set.parts ? 1 : 0;
    set.used = false;
}

}  // namespace tarvo
