// Any bytes as the phone's PDU line: the decoder must stay inside the text and its fields,
// and the receiver's record must come out terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pdu_codec.h"

namespace {

// The decoder never stores more than a field holds; a longer text means a store went wrong.
bool Terminated(const char *field, size_t size, size_t maxLength) {
    const void *end = std::memchr(field, '\0', size);
    return end != nullptr &&
           static_cast<const char *>(end) - field <= static_cast<ptrdiff_t>(maxLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A zero-terminated copy of exactly the input's length, so that AddressSanitizer sees any
    // read past the terminator.
    const std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';

    tarvo::SmsPdu pdu;
    tarvo::DecodePdu(text.get(), pdu);
    if (!Terminated(pdu.smscNumber, sizeof pdu.smscNumber, 19) ||
        !Terminated(pdu.address, sizeof pdu.address, 20) ||
        !Terminated(pdu.text, sizeof pdu.text, 160)) {
        __builtin_trap();
    }

    SmsRecord record;
    tarvo::FillSmsRecord(pdu, record);
    if (record.number[20] != '\0' || record.text[160] != '\0' || record.type < 0 ||
        record.type > 3) {
        __builtin_trap();
    }
    return 0;
}
