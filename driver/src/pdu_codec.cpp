// Placeholder until the codec lands.
#include "pdu_codec.h"

#include <cstring>

namespace tarvo {

const uint8_t GsmAlphabet[128] = {};
void DecodePdu(const char *, SmsPdu &result) {
    std::memset(&result, 0, sizeof result);
}
void FillSmsRecord(const SmsPdu &, SmsRecord &) {}
void FillSubmitPdu(SmsPdu &pdu, const char *, int32_t, int32_t, const char *) {
    std::memset(&pdu, 0, sizeof pdu);
}
void EncodePdu(const SmsPdu &, char (&out)[kPduTextSize]) {
    out[0] = '\0';
}

}  // namespace tarvo
