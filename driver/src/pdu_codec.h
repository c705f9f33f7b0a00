// SMS PDU codec: TS 23.040 TPDUs as hexadecimal text, TS 23.038 alphabets.
// Pure functions, no heap allocation, every read bounded by the input's terminating zero
// and every store by its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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
    // The concatenation element of the user-data header, which makes the message one part of a
    // long one (TS 23.040 9.2.3.24.1 and 9.2.3.24.8): referenceBits 8 for element 00 (an 8-bit
    // reference), 16 for element 08 (a 16-bit one), 0 when the message is no part. Then
    // reference, parts and part are 0 too. Read by DecodePdu, written by EncodePdu.
    uint8_t referenceBits;
    uint16_t reference;
    uint8_t parts;  // parts in the set, 1 to 255
    uint8_t part;   // this part's number, 1 to parts
};
// Equal records are equal bytes: no padding anywhere.
static_assert(std::has_unique_object_representations_v<SmsPdu>);

// 7-bit default alphabet code -> 8-bit character (code page 437 with ten replacements).
extern const uint8_t GsmAlphabet[128];

// Room for the longest submit PDU text (318 characters) and its terminator, with margin.
inline constexpr size_t kPduTextSize = 512;

// Decodes the PDU text (read up to its terminating zero) into result, which is overwritten
// completely. Reports nothing: any input, however short or malformed, yields a record.
// Addresses keep 19 digits (an alphanumeric sender 20 characters), text 160 characters; text
// after a user-data header is counted and aligned as TS 23.040 has it. Writes
// "size of udh: %d\n" to standard output for a user-data header.
// A concatenation element of the header fills referenceBits, reference, parts and part. A
// malformed one leaves them 0, as for a message that is no part: a count of 0, a number of 0
// or past the count, an element of another length than its kind has, any element that runs
// past the header, or a header longer than TP-UDL says the user data is. Of several
// concatenation elements the last counts, as TS 23.040 has it for repeated elements.
void DecodePdu(const char *pduText, SmsPdu &result);

// Copies the five fields a receiver sees into record (the filler bytes are not written).
void FillSmsRecord(const SmsPdu &pdu, SmsRecord &record);

// The concatenation element of a decoded message; all three 0 when it is no part.
void FillPartInfo(const SmsPdu &pdu, SmsPartInfo &info);

// Fills an SMS-SUBMIT from the arguments of CellMessage: number cut to 20 characters, the
// 7-bit alphabet when every character of the text is one it carries (else UCS2), text cut to
// 160 or 70 characters. A negative validity asks for the shortest period, as 0 does.
void FillSubmitPdu(SmsPdu &pdu, const char *number, int32_t report, int32_t validity,
                   const char *text);

// ---- Long texts --------------------------------------------------------------------------
// A text longer than one message goes as up to kMaxSubmitParts SMS-SUBMITs, each with the
// concatenation element 00 (an 8-bit reference) in its user-data header and TP-UDHI set. The
// alphabet is chosen over the whole text as FillSubmitPdu chooses it; one character is one
// septet (the 7-bit alphabet is used only for characters without escape codes). The 6-octet
// header leaves 153 septets per part (after one fill bit) or 67 UCS2 characters.

inline constexpr int kMaxSubmitParts = CellLongPartsMax;
inline constexpr size_t kGsm7PartChars = 153;
inline constexpr size_t kUcs2PartChars = 67;
// The longest text that goes at all, in the 7-bit alphabet; in UCS2 it is 8 x 67.
inline constexpr size_t kMaxLongTextChars = kMaxSubmitParts * kGsm7PartChars;

struct SubmitPlan {
    int parts;       // 1: one plain message, as FillSubmitPdu has it; 2 to 8: concatenated
                     // parts; 0: refused, the text needs more than 8 parts
    bool ucs2;       // the alphabet, chosen over the whole text
    size_t chars;    // characters of the text, counted up to kMaxLongTextChars + 1
    size_t perPart;  // characters one part holds: 160 or 70 for one message, else 153 or 67
};

// How the text (code page 1251, zero-terminated) goes: whether it fits one message, how many
// parts it takes, or that it is refused. Reads at most kMaxLongTextChars + 1 characters.
SubmitPlan PlanSubmit(const char *text);

// Fills the SMS-SUBMIT of part `part` (from 1) of the text, as PlanSubmit plans it. A text of
// one part is filled exactly as FillSubmitPdu fills it, without a header. Parts of a longer
// text carry the fields FillSubmitPdu gives every message (number, TP-SRR when report asks
// for a report, so every part gets one, validity, TP-MR 0 for the phone to set), TP-UDHI and
// the concatenation element with the reference, the part count and this part's number, and
// their share of the text: perPart characters each, the last part the rest. false, with pdu
// untouched, when the text is refused or part is not one of its parts.
bool FillSubmitPart(SmsPdu &pdu, const char *number, int32_t report, int32_t validity,
                    const char *text, uint8_t reference, int part);

// Writes the PDU text of a submit (upper-case hex, zero-terminated) into out. An empty 7-bit
// text still gets one zero octet of user data (TP-UDL stays 0). With referenceBits 8 or 16
// the concatenation element goes first, as the user-data header (its length octet, then the
// element); 7-bit text then starts at the next septet boundary, after the fill bits.
void EncodePdu(const SmsPdu &pdu, char (&out)[kPduTextSize]);

}  // namespace tarvo
