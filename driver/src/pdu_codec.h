// SMS PDU codec: TS 23.040 TPDUs as hexadecimal text, TS 23.038 alphabets.
// Pure functions, no heap allocation, every read bounded by the input's terminating zero
// and every store by its field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

struct SmsPdu {
    uint8_t smscLength;
    uint8_t smscType;
    char smscNumber[21];
    uint8_t firstOctet;
    uint8_t messageRef;
    uint8_t addressLength;
    uint8_t addressType;
    char address[21];
    uint8_t protocolId;
    uint8_t codingScheme;
    uint8_t serviceCentreTime[7];
    uint8_t validityOrDischarge[7];
    uint8_t status;
    uint8_t userDataLength;
    char text[161];
};

// 7-bit default alphabet code -> 8-bit character (code page 437 with ten replacements).
extern const uint8_t GsmAlphabet[128];

// Room for the longest submit PDU text (318 characters) and its terminator, with margin.
inline constexpr size_t kPduTextSize = 512;

// Decodes the PDU text (read up to its terminating zero) into result, which is overwritten
// completely. Reports nothing: any input, however short or malformed, yields a record.
// Addresses keep 19 digits (an alphanumeric sender 20 characters), text 160 characters; text
// after a user-data header is counted and aligned as TS 23.040 has it. Writes
// "size of udh: %d\n" to standard output for a user-data header.
void DecodePdu(const char *pduText, SmsPdu &result);

// Copies the five fields a receiver sees into record (the filler bytes are not written).
void FillSmsRecord(const SmsPdu &pdu, SmsRecord &record);

// Fills an SMS-SUBMIT from the arguments of CellMessage: number cut to 20 characters, the
// 7-bit alphabet when every character of the text is one it carries (else UCS2), text cut to
// 160 or 70 characters. A negative validity asks for the shortest period, as 0 does.
void FillSubmitPdu(SmsPdu &pdu, const char *number, int32_t report, int32_t validity,
                   const char *text);

// Writes the PDU text of a submit (upper-case hex, zero-terminated) into out. An empty 7-bit
// text still gets one zero octet of user data (TP-UDL stays 0).
void EncodePdu(const SmsPdu &pdu, char (&out)[kPduTextSize]);

}  // namespace tarvo
