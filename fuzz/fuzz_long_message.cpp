// Long messages from any bytes: the concatenation element read from any PDU text, parts of any
// numbers joined in any order and at any times, and long texts split and read back. One input
// is a sequence of lines:
// - "#" and up to five bytes (sender and, in its top bit, a 16-bit reference's width,
//   reference, part count, part number, seconds to wait) and a text: one part given to the
//   joiner as it stands, however its numbers look;
// - ">" and a text: split into parts by the encoder, each encoded and decoded again;
// - anything else: a PDU line as the phone sends it, decoded, and its part (if it is one)
//   given to the joiner.
// Every record the joiner hands out must be well formed, and every part it took must come out
// in exactly one record: nothing is dropped, nothing is invented.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "message_joiner.h"
#include "pdu_codec.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool Terminated(const char *field, size_t size, size_t maxLength) {
    const void *end = std::memchr(field, '\0', size);
    return end != nullptr &&
           static_cast<const char *>(end) - field <= static_cast<ptrdiff_t>(maxLength);
}

// Checks a record and counts the parts in it.
size_t Out(const LongSmsRecord &record) {
    Check(Terminated(record.number, sizeof record.number, 20));
    Check(Terminated(record.text, sizeof record.text, CellLongTextMax));
    Check(record.type == 0);
    Check(record.parts >= 1 && record.parts <= CellLongPartsMax);
    Check(record.received >= 1 && record.received <= record.parts);
    Check(record.complete == (record.received == record.parts ? 1 : 0));
    int located = 0;
    for (const SmsLocation &at : record.locations) {
        Check(Terminated(at.storage, sizeof at.storage, 3));
        located += at.storage[0] != '\0' ? 1 : 0;
    }
    Check(located == record.received);  // every part is given here with a storage name
    return static_cast<size_t>(record.received);
}

// Decodes every part of the text's split and checks that they give the text back.
void RoundTrip(const std::string &text) {
    const tarvo::SubmitPlan plan = tarvo::PlanSubmit(text.c_str());
    Check(plan.parts >= 0 && plan.parts <= tarvo::kMaxSubmitParts);
    if (plan.parts == 0) return;
    std::string joined;
    for (int part = 1; part <= plan.parts; ++part) {
        tarvo::SmsPdu pdu;
        Check(tarvo::FillSubmitPart(pdu, "+79001234567", 1, 360, text.c_str(), 9, part));
        char out[tarvo::kPduTextSize];
        tarvo::EncodePdu(pdu, out);
        Check(std::strlen(out) / 2 - 1 <= 164);  // a TPDU of at most 164 octets
        tarvo::SmsPdu back;
        tarvo::DecodePdu(out, back);
        Check(back.referenceBits == (plan.parts > 1 ? 8 : 0));
        Check(plan.parts == 1 || (back.parts == plan.parts && back.part == part));
        joined += back.text;
    }
    Check(joined == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kSenders[] = {"79161234567", "79031112233",
                                           "123456789012345678901234"};
    tarvo::MessageJoiner joiner(60000);
    LongSmsRecord record;
    size_t partsIn = 0;
    size_t partsOut = 0;
    int64_t now = 0;
    int32_t index = 0;

    // Gives one part to the joiner and counts what goes in and what comes out.
    const auto give = [&](const tarvo::MessagePart &part) {
        using Result = tarvo::MessageJoiner::Result;
        const Result result = joiner.Add(part, now, record);
        if (result == Result::Held || result == Result::Joined || result == Result::Evicted) {
            ++partsIn;
        }
        if (result == Result::Joined || result == Result::Evicted) partsOut += Out(record);
    };

    const auto *begin = reinterpret_cast<const char *>(data);
    const char *const end = begin + size;
    while (begin < end) {
        const char *newline = static_cast<const char *>(std::memchr(begin, '\n', end - begin));
        if (newline == nullptr) newline = end;
        const std::string line(begin, newline);  // zero-terminated right after the bytes
        begin = newline + 1;
        ++index;

        if (!line.empty() && line[0] == '#') {
            uint8_t fields[5] = {};
            const size_t n = line.size() - 1 < 5 ? line.size() - 1 : 5;
            std::memcpy(fields, line.data() + 1, n);
            const std::string text = line.substr(1 + n);
            now += static_cast<int64_t>(fields[4]) * 1000;
            // The top bit of the first field gives the reference's width: the same number in
            // both widths must stay two sets.
            const uint8_t bits = (fields[0] & 0x80) != 0 ? 16 : 8;
            give(tarvo::MessagePart{kSenders[fields[0] % 3], fields[1], bits, fields[2], fields[3],
                                    text.c_str(), "SM", index});
        } else if (!line.empty() && line[0] == '>') {
            RoundTrip(line.c_str() + 1);  // up to a zero byte, as the driver reads a text
        } else {
            tarvo::SmsPdu pdu;
            tarvo::DecodePdu(line.c_str(), pdu);
            now += 10000;
            if (pdu.referenceBits != 0) {
                Check(pdu.referenceBits == 8 || pdu.referenceBits == 16);
                Check(pdu.referenceBits == 16 || pdu.reference <= 0xFF);
                Check(pdu.parts >= 1 && pdu.part >= 1 && pdu.part <= pdu.parts);
                give(tarvo::MessagePart{pdu.address, pdu.reference, pdu.referenceBits, pdu.parts,
                                        pdu.part, pdu.text, "SM", index});
            } else {
                Check(pdu.reference == 0 && pdu.parts == 0 && pdu.part == 0);
            }
        }
        Check(joiner.Held() <= tarvo::MessageJoiner::kMaxSets);
        while (joiner.Expire(now, record)) partsOut += Out(record);
        int64_t due = 0;
        Check(!joiner.NextExpiry(due) || due > now);
    }
    while (joiner.TakeOldest(record)) partsOut += Out(record);
    Check(joiner.Held() == 0);
    Check(partsIn == partsOut);
    return 0;
}
