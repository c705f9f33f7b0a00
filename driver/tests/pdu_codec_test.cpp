// The PDU codec against hand-written PDUs: every vector is written one field per line, so a
// failing case shows which field the codec read differently.
#include "pdu_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cp1251.h"

namespace tarvo {

// SmsPdu is all bytes, without padding, so equality is equality of the bytes; printing every
// field lets a failure show the one that differs.
bool operator==(const SmsPdu &a, const SmsPdu &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

std::string Hex(const uint8_t *bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

// A zero-terminated field shown as text, with bytes outside printable ASCII escaped.
std::string Shown(const char *field, size_t size) {
    std::string out = "\"";
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + Hex(&c, 1);
        }
    }
    return out + "\"";
}

}  // namespace

void PrintTo(const SmsPdu &p, std::ostream *os) {
    const auto octet = [](uint8_t v) { return Hex(&v, 1); };
    *os << "{smscLength=" << octet(p.smscLength) << " smscType=" << octet(p.smscType)
        << " smscNumber=" << Shown(p.smscNumber, sizeof p.smscNumber)
        << " firstOctet=" << octet(p.firstOctet) << " messageRef=" << octet(p.messageRef)
        << " addressLength=" << octet(p.addressLength) << " addressType=" << octet(p.addressType)
        << " address=" << Shown(p.address, sizeof p.address)
        << " protocolId=" << octet(p.protocolId) << " codingScheme=" << octet(p.codingScheme)
        << " serviceCentreTime=" << Hex(p.serviceCentreTime, 7)
        << " validityOrDischarge=" << Hex(p.validityOrDischarge, 7) << " status=" << octet(p.status)
        << " userDataLength=" << octet(p.userDataLength) << " text=" << Shown(p.text, sizeof p.text)
        << " (after the text: "
        << (std::all_of(p.text + std::strlen(p.text), p.text + sizeof p.text,
                        [](char c) { return c == '\0'; })
                ? "zeros"
                : "bytes")
        << ") referenceBits=" << int{p.referenceBits} << " reference=" << p.reference
        << " parts=" << int{p.parts} << " part=" << int{p.part} << "}";
}

namespace {

std::string Repeat(const std::string &s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

SmsPdu Decoded(const std::string &text) {
    SmsPdu pdu;
    std::memset(&pdu, 0xEE, sizeof pdu);  // DecodePdu must overwrite everything
    DecodePdu(text.c_str(), pdu);
    return pdu;
}

// ---- Decoding -----------------------------------------------------------------------------

struct DecodeCase {
    const char *name;
    std::string pdu;
    SmsPdu want;
    std::string stdoutWant = "";
};

// The deliver that several cases vary: from 123 to 123, "hello" in the 7-bit alphabet.
const std::string kDeliverTpdu =
    "04"              // first octet: SMS-DELIVER, TP-MMS (no more messages)
    "03"              // TP-OA length: 3 digits
    "91"              // TP-OA type: international
    "21F3"            // TP-OA digits 1 2 3, filler F
    "00"              // TP-PID
    "00"              // TP-DCS: 7-bit default alphabet
    "21106121000000"  // TP-SCTS
    "05"              // TP-UDL: 5 characters
    "E8329BFD06";     // TP-UD: "hello" packed

constexpr SmsPdu kDeliverHello = {
    .smscLength = 0,
    .smscType = 0,
    .smscNumber = "",
    .firstOctet = 0x04,
    .messageRef = 0,
    .addressLength = 3,
    .addressType = 0x91,
    .address = "123",  // no plus sign for an international number
    .protocolId = 0,
    .codingScheme = 0,
    .serviceCentreTime = {0x21, 0x10, 0x61, 0x21, 0x00, 0x00, 0x00},
    .validityOrDischarge = {},
    .status = 0,
    .userDataLength = 5,
    .text = "hello",
};

// Sets a text field, zero-filled after the text as the decoder leaves it.
template <size_t N>
void Set(char (&field)[N], const char *text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

SmsPdu With(SmsPdu pdu, void (*change)(SmsPdu &)) {
    change(pdu);
    return pdu;
}

const std::vector<DecodeCase> &DecodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"DeliverWithServiceCentre",
         "03"    // service-centre length: type octet and one digit octet
         "91"    // service-centre type
         "21F3"  // service-centre digits 123
             + kDeliverTpdu,
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.smscLength = 3;
                  p.smscType = 0x91;
                  Set(p.smscNumber, "123");
              })},
        {"DeliverWithoutServiceCentre",
         "00"  // service-centre length: none
             + kDeliverTpdu,
         kDeliverHello},
        {"LowerCaseDigitsAndThePhonesLineEnd",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21f3"            // TP-OA digits
         "00"              // TP-PID
         "00"              // TP-DCS
         "21106121000000"  // TP-SCTS
         "05"              // TP-UDL
         "e8329bfd06"      // TP-UD
         "\r\nOK\r\n",     // the rest of the phone's answer
         kDeliverHello},
        {"DeliverUcs2",
         "00"                         // service-centre length
         "04"                         // first octet: SMS-DELIVER
         "03"                         // TP-OA length
         "91"                         // TP-OA type
         "21F3"                       // TP-OA digits
         "00"                         // TP-PID
         "08"                         // TP-DCS: UCS2
         "21106121000000"             // TP-SCTS
         "0C"                         // TP-UDL: 12 octets
         "041F04400438043204350442",  // TP-UD: Привет
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.codingScheme = 0x08;
                  p.userDataLength = 0x0C;
                  Set(p.text, "\xCF\xF0\xE8\xE2\xE5\xF2");  // Привет in code page 1251
              })},
        {"Ucs2UnitsWithoutAByteAreDropped",
         "00"                 // service-centre length
         "04"                 // first octet: SMS-DELIVER
         "03"                 // TP-OA length
         "91"                 // TP-OA type
         "21F3"               // TP-OA digits
         "00"                 // TP-PID
         "08"                 // TP-DCS: UCS2
         "21106121000000"     // TP-SCTS
         "08"                 // TP-UDL: 8 octets
         "00414E2D20AC0042",  // TP-UD: A, a CJK ideograph, the euro sign, B
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.codingScheme = 0x08;
                  p.userDataLength = 0x08;
                  Set(p.text,
                      "A\x88"
                      "B");  // the euro sign is 0x88 in code page 1251
              })},
        {"Deliver8Bit",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "04"              // TP-DCS: 8-bit data
         "21106121000000"  // TP-SCTS
         "03"              // TP-UDL: 3 octets
         "414243",         // TP-UD: ABC
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.codingScheme = 0x04;
                  p.userDataLength = 3;
                  Set(p.text, "ABC");
              })},
        {"StatusReport",
         "00"              // service-centre length
         "06"              // first octet: SMS-STATUS-REPORT
         "2A"              // TP-MR: 42
         "03"              // TP-RA length
         "81"              // TP-RA type: unknown numbering
         "21F3"            // TP-RA digits 123
         "21106121000000"  // TP-SCTS
         "21106121000500"  // TP-DT
         "00",             // TP-ST: delivered
         SmsPdu{.firstOctet = 0x06,
                .messageRef = 0x2A,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .serviceCentreTime = {0x21, 0x10, 0x61, 0x21, 0x00, 0x00, 0x00},
                .validityOrDischarge = {0x21, 0x10, 0x61, 0x21, 0x00, 0x05, 0x00}}},
        {"StatusReportNotDeliveredWithParameterIndicator",
         "00"              // service-centre length
         "06"              // first octet: SMS-STATUS-REPORT
         "07"              // TP-MR
         "03"              // TP-RA length
         "81"              // TP-RA type
         "21F3"            // TP-RA digits
         "21106121000000"  // TP-SCTS
         "21106121000500"  // TP-DT
         "41"              // TP-ST: permanent error, incompatible destination
         "03"              // TP-PI: TP-PID and TP-DCS follow (not read)
         "0000",           // TP-PID, TP-DCS
         SmsPdu{.firstOctet = 0x06,
                .messageRef = 0x07,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .serviceCentreTime = {0x21, 0x10, 0x61, 0x21, 0x00, 0x00, 0x00},
                .validityOrDischarge = {0x21, 0x10, 0x61, 0x21, 0x00, 0x05, 0x00},
                .status = 0x41}},
        {"StoredSubmitRelativeValidity",
         "00"           // service-centre length
         "11"           // first octet: SMS-SUBMIT, TP-VPF relative
         "00"           // TP-MR
         "03"           // TP-DA length
         "81"           // TP-DA type
         "21F3"         // TP-DA digits
         "00"           // TP-PID
         "00"           // TP-DCS
         "47"           // TP-VP: 6 hours
         "05"           // TP-UDL
         "E8329BFD06",  // TP-UD: hello
         SmsPdu{.firstOctet = 0x11,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .validityOrDischarge = {0x47},
                .userDataLength = 5,
                .text = "hello"}},
        {"StoredSubmitAbsoluteValidity",
         "00"              // service-centre length
         "19"              // first octet: SMS-SUBMIT, TP-VPF absolute
         "05"              // TP-MR
         "03"              // TP-DA length
         "81"              // TP-DA type
         "21F3"            // TP-DA digits
         "00"              // TP-PID
         "00"              // TP-DCS
         "21106121000000"  // TP-VP: a time stamp
         "05"              // TP-UDL
         "E8329BFD06",     // TP-UD: hello
         SmsPdu{.firstOctet = 0x19,
                .messageRef = 0x05,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .validityOrDischarge = {0x21, 0x10, 0x61, 0x21, 0x00, 0x00, 0x00},
                .userDataLength = 5,
                .text = "hello"}},
        {"StoredSubmitEnhancedValidityKeepsTheTextWhole",
         "00"              // service-centre length
         "09"              // first octet: SMS-SUBMIT, TP-VPF enhanced
         "05"              // TP-MR
         "03"              // TP-DA length
         "81"              // TP-DA type
         "21F3"            // TP-DA digits
         "00"              // TP-PID
         "00"              // TP-DCS
         "01470000000000"  // TP-VP: enhanced format, relative 6 hours
         "05"              // TP-UDL
         "E8329BFD06",     // TP-UD: hello
         SmsPdu{.firstOctet = 0x09,
                .messageRef = 0x05,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .validityOrDischarge = {0x01, 0x47},
                .userDataLength = 5,
                .text = "hello"}},
        {"StoredSubmitWithoutValidity",
         "00"           // service-centre length
         "01"           // first octet: SMS-SUBMIT, no TP-VP
         "05"           // TP-MR
         "03"           // TP-DA length
         "81"           // TP-DA type
         "21F3"         // TP-DA digits
         "00"           // TP-PID
         "00"           // TP-DCS
         "05"           // TP-UDL
         "E8329BFD06",  // TP-UD: hello
         SmsPdu{.firstOctet = 0x01,
                .messageRef = 0x05,
                .addressLength = 3,
                .addressType = 0x81,
                .address = "123",
                .userDataLength = 5,
                .text = "hello"}},
        {"AlphanumericSenderMts",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "06"              // TP-OA length: 6 useful semi-octets (3 septets, 21 bits)
         "D0"              // TP-OA type: TON 101 alphanumeric
         "4DEA14"          // M (4D), T (54) and S (53) packed: 4D | 0<<7, 54>>1 | 3<<6, 53>>2
         "00"              // TP-PID
         "00"              // TP-DCS
         "21106121000000"  // TP-SCTS
         "05"              // TP-UDL
         "E8329BFD06",     // TP-UD: hello
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.addressLength = 6;
                  p.addressType = 0xD0;
                  Set(p.address, "MTS");
              })},
        {"AlphanumericSenderTelfortHasNoFillCharacter",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "0D"              // TP-OA length: 13 semi-octets (7 septets, 49 bits)
         "D0"              // TP-OA type: TON 101 alphanumeric
         "D432DBFC96D301"  // Telfort packed in 7 octets; the last 7 bits are fill, not '@'
         "00"              // TP-PID
         "00"              // TP-DCS
         "21106121000000"  // TP-SCTS
         "05"              // TP-UDL
         "E8329BFD06",     // TP-UD: hello
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.addressLength = 13;
                  p.addressType = 0xD0;
                  Set(p.address, "Telfort");
              })},
        {"AddressKeepsNineteenDigitsAndStaysInStep",
         "00"                // service-centre length
         "04"                // first octet: SMS-DELIVER
         "16"                // TP-OA length: 22 digits
         "81"                // TP-OA type
         "2143658709214365"  // digits 1234567890123456
         "A7B9C1"            // 7 * 9 # 1 a: 22 semi-octets in all
         "00"                // TP-PID
         "00"                // TP-DCS
         "21106121000000"    // TP-SCTS
         "05"                // TP-UDL
         "E8329BFD06",       // TP-UD: hello
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.addressLength = 22;
                  p.addressType = 0x81;
                  Set(p.address, "12345678901234567*9");
              })},
        {"TruncatedUserDataReadsAsCodeZero",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "00"              // TP-DCS
         "21106121000000"  // TP-SCTS
         "05"              // TP-UDL: 5 characters, none present
         "\r\nOK\r\n",
         With(kDeliverHello, [](SmsPdu &p) { Set(p.text, "@@@@@"); })},
        {"ShortEightBitDataReadsAsZeros",
         "00"              // service-centre length
         "04"              // first octet: SMS-DELIVER
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "04"              // TP-DCS: 8-bit data
         "21106121000000"  // TP-SCTS
         "05"              // TP-UDL: 5 octets, 3 present
         "414243",
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.codingScheme = 0x04;
                  Set(p.text, "ABC");  // then two zero octets
              })},
        {"OnlyServiceCentreLengthAndType",
         "07"   // service-centre length: 7, of which nothing follows but the type
         "91",  // service-centre type
         SmsPdu{.smscLength = 7, .smscType = 0x91, .smscNumber = "000000000000"}},
        {"Empty", "", SmsPdu{}},
        {"AnswerWithoutPduLine", "OK\r\n", SmsPdu{}},
        {"LongMessagePart1Of2Gsm7",
         "00"               // service-centre length
         "44"               // first octet: SMS-DELIVER with TP-UDHI
         "03"               // TP-OA length
         "91"               // TP-OA type
         "21F3"             // TP-OA digits
         "00"               // TP-PID
         "00"               // TP-DCS: 7-bit
         "21106121000000"   // TP-SCTS
         "0E"               // TP-UDL: 7 septets of header (48 bits and 1 fill bit) + 7
         "05"               // UDHL: 5
         "0003"             // IE concatenation, 8-bit reference, length 3
         "2A0201"           // reference 42, 2 segments, segment 1
         "906536FBCD0201",  // "Hello, " from the next septet boundary
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.userDataLength = 0x0E;
                  Set(p.text, "Hello, ");
                  p.referenceBits = 8;
                  p.reference = 42;
                  p.parts = 2;
                  p.part = 1;
              }),
         "size of udh: 5\n"},
        {"LongMessagePart2Of2Gsm7",
         "00"              // service-centre length
         "44"              // first octet: SMS-DELIVER with TP-UDHI
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "00"              // TP-DCS: 7-bit
         "21106121000000"  // TP-SCTS
         "0D"              // TP-UDL: 7 + 6
         "05"              // UDHL
         "0003"            // IE concatenation
         "2A0202"          // reference 42, 2 segments, segment 2
         "EE6F399B1C02",   // "world!"
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.userDataLength = 0x0D;
                  Set(p.text, "world!");
                  p.referenceBits = 8;
                  p.reference = 42;
                  p.parts = 2;
                  p.part = 2;
              }),
         "size of udh: 5\n"},
        {"LongMessagePart1Of2Ucs2",
         "00"                 // service-centre length
         "44"                 // first octet: SMS-DELIVER with TP-UDHI
         "03"                 // TP-OA length
         "91"                 // TP-OA type
         "21F3"               // TP-OA digits
         "00"                 // TP-PID
         "08"                 // TP-DCS: UCS2
         "21106121000000"     // TP-SCTS
         "0E"                 // TP-UDL: 6 octets of header + 8
         "05"                 // UDHL
         "0003"               // IE concatenation
         "2B0201"             // reference 43, 2 segments, segment 1
         "041F044004380432",  // Прив
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.codingScheme = 0x08;
                  p.userDataLength = 0x0E;
                  Set(p.text, "\xCF\xF0\xE8\xE2");
                  p.referenceBits = 8;
                  p.reference = 43;
                  p.parts = 2;
                  p.part = 1;
              }),
         "size of udh: 5\n"},
        {"LongMessagePart2Of2Ucs2",
         "00"              // service-centre length
         "44"              // first octet: SMS-DELIVER with TP-UDHI
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "08"              // TP-DCS: UCS2
         "21106121000000"  // TP-SCTS
         "0A"              // TP-UDL: 6 + 4
         "05"              // UDHL
         "0003"            // IE concatenation
         "2B0202"          // reference 43, 2 segments, segment 2
         "04350442",       // ет
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.codingScheme = 0x08;
                  p.userDataLength = 0x0A;
                  Set(p.text, "\xE5\xF2");
                  p.referenceBits = 8;
                  p.reference = 43;
                  p.parts = 2;
                  p.part = 2;
              }),
         "size of udh: 5\n"},
        {"LongMessagePartSixteenBitReference",
         "00"              // service-centre length
         "44"              // first octet: SMS-DELIVER with TP-UDHI
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "00"              // TP-DCS: 7-bit
         "21106121000000"  // TP-SCTS
         "0A"              // TP-UDL: 8 septets of header (56 bits, no fill bit) + 2
         "06"              // UDHL: 6
         "0804"            // IE concatenation, 16-bit reference, length 4
         "1234"            // reference 0x1234
         "0302"            // 3 segments, segment 2
         "E834",           // "hi" right after the header
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.userDataLength = 0x0A;
                  Set(p.text, "hi");
                  p.referenceBits = 16;
                  p.reference = 0x1234;
                  p.parts = 3;
                  p.part = 2;
              }),
         "size of udh: 6\n"},
        {"EightBitAfterHeader",
         "00"              // service-centre length
         "44"              // first octet: SMS-DELIVER with TP-UDHI
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "04"              // TP-DCS: 8-bit data
         "21106121000000"  // TP-SCTS
         "07"              // TP-UDL: 4 octets of header + 3
         "03"              // UDHL: 3
         "000100"          // IE 00 with one octet
         "414243",         // ABC
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.codingScheme = 0x04;
                  p.userDataLength = 7;
                  Set(p.text, "ABC");
              }),
         "size of udh: 3\n"},
        {"HeaderLongerThanTheUserData",
         "00"              // service-centre length
         "44"              // first octet: SMS-DELIVER with TP-UDHI
         "03"              // TP-OA length
         "91"              // TP-OA type
         "21F3"            // TP-OA digits
         "00"              // TP-PID
         "00"              // TP-DCS: 7-bit
         "21106121000000"  // TP-SCTS
         "02"              // TP-UDL: 2, less than the header alone
         "05"              // UDHL: 5
         "0003010201",     // header
         With(kDeliverHello,
              [](SmsPdu &p) {
                  p.firstOctet = 0x44;
                  p.userDataLength = 2;
                  Set(p.text, "");
              }),
         "size of udh: 5\n"},
    };
    return cases;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheRecord) {
    const DecodeCase &c = GetParam();
    testing::internal::CaptureStdout();
    const SmsPdu got = Decoded(c.pdu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutWant);
    EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Pdus, DecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const auto &test) { return std::string(test.param.name); });

// The concatenation element among the header's elements, and the headers that make a message
// no part. The user data is 8-bit, so TP-UDL counts octets: the header and two octets of text.
TEST(Decode, ConcatenationElement) {
    struct Case {
        const char *name;
        std::string header;  // UDHL and the elements, blanks between them for the reader
        int bits, reference, parts, part;
        int userDataLength = -1;  // -1: the header's octets and the text's
    };
    const Case cases[] = {
        {"EightBitReference", "05 0003 FF0807", 8, 255, 8, 7},
        {"SixteenBitReference", "06 0804 ABCD FFFF", 16, 0xABCD, 255, 255},
        {"AfterAnotherElement", "0B 05040B8423F0 0003 2A0302", 8, 42, 3, 2},
        {"BeforeAnotherElement", "08 0003 2A0302 0A01 00", 8, 42, 3, 2},
        {"TheLastOneCounts", "0A 0003 010201 0003 020302", 8, 2, 3, 2},
        {"OneOfOne", "05 0003 010101", 8, 1, 1, 1},
        {"CountZero", "05 0003 010001", 0, 0, 0, 0},
        {"NumberZero", "05 0003 010200", 0, 0, 0, 0},
        {"NumberPastTheCount", "05 0003 010203", 0, 0, 0, 0},
        {"EightBitElementOfFourOctets", "06 0004 01020100", 0, 0, 0, 0},
        {"SixteenBitElementOfThreeOctets", "05 0803 010201", 0, 0, 0, 0},
        {"ElementRunsPastTheHeader", "05 0005 010201", 0, 0, 0, 0},
        {"LaterElementRunsPastTheHeader", "07 0003 010201 0A05", 0, 0, 0, 0},
        {"LoneOctetAfterTheElement", "06 0003 010201 0A", 0, 0, 0, 0},
        {"EmptyHeader", "00", 0, 0, 0, 0},
        {"OtherElementsOnly", "04 0A02 0000", 0, 0, 0, 0},
        {"HeaderPastTheUserData", "05 0003 010201", 0, 0, 0, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string header = c.header;
        std::erase(header, ' ');
        const size_t headerOctets = header.size() / 2;
        const int udl =
            c.userDataLength >= 0 ? c.userDataLength : static_cast<int>(headerOctets) + 2;
        char length[3];
        std::snprintf(length, sizeof length, "%02X", udl);
        testing::internal::CaptureStdout();
        const SmsPdu pdu = Decoded(std::string("00"              // service-centre length
                                               "44"              // SMS-DELIVER with TP-UDHI
                                               "039121F3"        // TP-OA
                                               "00"              // TP-PID
                                               "04"              // TP-DCS: 8-bit data
                                               "21106121000000"  // TP-SCTS
                                               ) +
                                   length + header + "4142");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(pdu.referenceBits, c.bits);
        EXPECT_EQ(pdu.reference, c.reference);
        EXPECT_EQ(pdu.parts, c.parts);
        EXPECT_EQ(pdu.part, c.part);
        SmsPartInfo info;
        std::memset(&info, 0xEE, sizeof info);
        FillPartInfo(pdu, info);
        EXPECT_EQ(info.reference, c.reference);
        EXPECT_EQ(info.parts, c.parts);
        EXPECT_EQ(info.part, c.part);
    }
}

const std::string kDeliverHeader =
    "00"               // service-centre length
    "04"               // first octet: SMS-DELIVER
    "03"               // TP-OA length
    "91"               // TP-OA type
    "21F3"             // TP-OA digits
    "00"               // TP-PID
    "00"               // TP-DCS: 7-bit
    "21106121000000";  // TP-SCTS

TEST(Decode, SevenBitTextKeeps160Characters) {
    const std::string eight = "abcdefgh";
    const std::string packedEight = "61F1985C369FD1";  // eight septets in seven octets

    // Exactly 160: all of it. 168: the first 160, the rest dropped.
    EXPECT_STREQ(Decoded(kDeliverHeader + "A0" + Repeat(packedEight, 20)).text,
                 Repeat(eight, 20).c_str());
    EXPECT_STREQ(Decoded(kDeliverHeader + "A8" + Repeat(packedEight, 21)).text,
                 Repeat(eight, 20).c_str());
}

// An octet reads like the C library's hexadecimal conversion of its two characters, and the
// position always moves past both (or to the end of the text).
TEST(Decode, OctetReadingRule) {
    struct Case {
        const char *text;
        uint8_t smscLength;
        uint8_t next;  // the octet after it: smscType, or firstOctet when smscLength is 0
    };
    const Case cases[] = {
        {"1A05", 0x1A, 0x05},                         // upper case
        {"1a05", 0x1A, 0x05},                         // lower case
        {" 705", 0x07, 0x05},                         // leading white space skipped
        {"\t705", 0x07, 0x05}, {"7 05", 0x07, 0x05},  // conversion stops at the blank
        {"7G05", 0x07, 0x05},                         // ... and at any other non-digit
        {"G705", 0x00, 0x05},                         // no digit: 0, and both characters are taken
        {"-105", 0x00, 0x05},                         // a sign is no digit
        {"7", 0x07, 0x00},                            // the text ends after one character
        {"", 0x00, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        const SmsPdu got = Decoded(c.text);
        EXPECT_EQ(got.smscLength, c.smscLength);
        EXPECT_EQ(c.smscLength != 0 ? got.smscType : got.firstOctet, c.next);
    }
}

// Every prefix of every vector, in a buffer of exactly its size: the decoder must stop at the
// terminating zero (AddressSanitizer catches a read past it) and keep every field terminated.
TEST(Decode, AnyPrefixStaysInBounds) {
    for (const DecodeCase &c : DecodeCases()) {
        for (size_t n = 0; n <= c.pdu.size(); ++n) {
            auto text = std::make_unique<char[]>(n + 1);
            std::memcpy(text.get(), c.pdu.data(), n);
            text[n] = '\0';
            testing::internal::CaptureStdout();
            SmsPdu pdu;
            DecodePdu(text.get(), pdu);
            testing::internal::GetCapturedStdout();
            ASSERT_LE(std::strlen(pdu.smscNumber), 19u) << c.name << " " << n;
            ASSERT_LE(std::strlen(pdu.address), 20u) << c.name << " " << n;
            ASSERT_LE(std::strlen(pdu.text), 160u) << c.name << " " << n;
        }
    }
}

// ---- The receiver's record ----------------------------------------------------------------

TEST(FillSmsRecord, CopiesTheFiveFields) {
    SmsRecord record;
    std::memset(&record, 0xEE, sizeof record);

    FillSmsRecord(Decoded("00" + kDeliverTpdu), record);
    EXPECT_STREQ(record.number, "123");
    EXPECT_STREQ(record.text, "hello");
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(record.messageRef, 0);
    EXPECT_EQ(record.status, 0);
    // Zero-filled after the texts; the filler is not written.
    EXPECT_TRUE(std::all_of(record.number + 3, record.number + 21, [](char c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(record.text + 5, record.text + 161, [](char c) { return c == 0; }));
    EXPECT_EQ(record.filler[0], 0xEE);
    EXPECT_EQ(record.filler[1], 0xEE);

    const auto report =
        std::find_if(DecodeCases().begin(), DecodeCases().end(),
                     [](const DecodeCase &c) { return std::string(c.name) == "StatusReport"; });
    ASSERT_NE(report, DecodeCases().end());
    FillSmsRecord(Decoded(report->pdu), record);
    EXPECT_STREQ(record.number, "123");
    EXPECT_STREQ(record.text, "");
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.messageRef, 42);
    EXPECT_EQ(record.status, 0);

    SmsPdu full{};
    full.firstOctet = 0xFF;  // reserved TP-MTI 3, other bits set
    full.messageRef = 0xC8;
    full.status = 0x41;
    std::memset(full.address, '9', 20);
    std::memset(full.text, 'x', 160);
    FillSmsRecord(full, record);
    EXPECT_EQ(std::string(record.number), std::string(20, '9'));
    EXPECT_EQ(std::string(record.text), std::string(160, 'x'));
    EXPECT_EQ(record.type, 3);
    EXPECT_EQ(record.messageRef, 200);
    EXPECT_EQ(record.status, 0x41);
}

// ---- Encoding -----------------------------------------------------------------------------

struct EncodeCase {
    const char *name;
    const char *number;
    int32_t report;
    std::string text;
    std::string pdu;
};

std::string Encoded(const char *number, int32_t report, int32_t validity, const char *text) {
    SmsPdu pdu;
    std::memset(&pdu, 0xEE, sizeof pdu);
    FillSubmitPdu(pdu, number, report, validity, text);
    char out[kPduTextSize];
    std::memset(out, 'Z', sizeof out);
    EncodePdu(pdu, out);
    return out;
}

const std::vector<EncodeCase> &EncodeCases() {
    static const std::vector<EncodeCase> cases = {
        {"ReportRequested", "123", 1, "hello",
         "00"            // service-centre length: the phone's own
         "31"            // first octet: SMS-SUBMIT, TP-VPF relative, TP-SRR
         "00"            // TP-MR
         "03"            // TP-DA length
         "81"            // TP-DA type
         "21F3"          // TP-DA digits 123
         "00"            // TP-PID
         "00"            // TP-DCS: 7-bit
         "47"            // TP-VP: 6 hours
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD: hello
        {"NoReport", "123", 0, "hello",
         "00"            // service-centre length
         "11"            // first octet: SMS-SUBMIT, TP-VPF relative
         "00"            // TP-MR
         "03"            // TP-DA length
         "81"            // TP-DA type
         "21F3"          // TP-DA digits
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
        {"OtherReportBitsIgnored", "123", 6, "hello",
         "00"            // service-centre length
         "11"            // first octet: no TP-SRR, bit 0 of report is clear
         "00"            // TP-MR
         "03"            // TP-DA length
         "81"            // TP-DA type
         "21F3"          // TP-DA digits
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
        {"RussianElevenDigitNumberIsInternational", "70000000000", 0, "hello",
         "00"            // service-centre length
         "11"            // first octet
         "00"            // TP-MR
         "0B"            // TP-DA length: 11
         "91"            // TP-DA type: international
         "0700000000F0"  // TP-DA digits 7 0000000000, filler F
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
        {"ElevenDigitsNotStartingWith7", "80000000000", 0, "hello",
         "00"            // service-centre length
         "11"            // first octet
         "00"            // TP-MR
         "0B"            // TP-DA length: 11
         "81"            // TP-DA type
         "0800000000F0"  // TP-DA digits
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
        {"PlusSignMakesItInternational", "+491701234567", 0, "hello",
         "00"            // service-centre length
         "11"            // first octet
         "00"            // TP-MR
         "0C"            // TP-DA length: 12 digits, the "+" not among them
         "91"            // TP-DA type: international
         "947110325476"  // TP-DA digits 4 9 1 7 0 1 2 3 4 5 6 7
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
        {"NumberCutTo20Characters", "1234567890123456789012345", 0, "hello",
         "00"                                               // service-centre length
         "11"                                               // first octet
         "00"                                               // TP-MR
         "14"                                               // TP-DA length: 20
         "81"                                               // TP-DA type
         "21436587092143658709"                             // TP-DA digits 12345678901234567890
         "00"                                               // TP-PID
         "00"                                               // TP-DCS
         "47"                                               // TP-VP
         "05"                                               // TP-UDL
         "E8329BFD06"},                                     // TP-UD
        {"Cyrillic", "123", 0, "\xCF\xF0\xE8\xE2\xE5\xF2",  // Привет
         "00"                                               // service-centre length
         "11"                                               // first octet
         "00"                                               // TP-MR
         "03"                                               // TP-DA length
         "81"                                               // TP-DA type
         "21F3"                                             // TP-DA digits
         "00"                                               // TP-PID
         "08"                                               // TP-DCS: UCS2
         "47"                                               // TP-VP
         "0C"                                               // TP-UDL: 12 octets
         "041F04400438043204350442"},                       // TP-UD
        {"CyrillicLettersThatEqualTableBytesStillGoAsUcs2", "123", 0, "\xE8\xF0",  // ир
         "00"          // service-centre length
         "11"          // first octet
         "00"          // TP-MR
         "03"          // TP-DA length
         "81"          // TP-DA type
         "21F3"        // TP-DA digits
         "00"          // TP-PID
         "08"          // TP-DCS: UCS2, not the alphabet's phi and xi
         "47"          // TP-VP
         "04"          // TP-UDL
         "04380440"},  // TP-UD
        {"GuillemetIsNotTheEscapeCode", "123", 0, "\xAB",
         "00"      // service-centre length
         "11"      // first octet
         "00"      // TP-MR
         "03"      // TP-DA length
         "81"      // TP-DA type
         "21F3"    // TP-DA digits
         "00"      // TP-PID
         "08"      // TP-DCS: UCS2
         "47"      // TP-VP
         "02"      // TP-UDL
         "00AB"},  // TP-UD: U+00AB
        {"BracketHasNoCodeSoUcs2", "123", 0, "a[b",
         "00"              // service-centre length
         "11"              // first octet
         "00"              // TP-MR
         "03"              // TP-DA length
         "81"              // TP-DA type
         "21F3"            // TP-DA digits
         "00"              // TP-PID
         "08"              // TP-DCS: UCS2
         "47"              // TP-VP
         "06"              // TP-UDL
         "0061005B0062"},  // TP-UD
        {"DollarAndFullStopTakeTheirFirstCodes", "123", 0, "$.",
         "00"      // service-centre length
         "11"      // first octet
         "00"      // TP-MR
         "03"      // TP-DA length
         "81"      // TP-DA type
         "21F3"    // TP-DA digits
         "00"      // TP-PID
         "00"      // TP-DCS
         "47"      // TP-VP
         "02"      // TP-UDL
         "0217"},  // TP-UD: codes 02 and 2E
        {"TwoHundredLettersCutTo160", "123", 0, std::string(200, 'a'),
         "00"                                  // service-centre length
         "11"                                  // first octet
         "00"                                  // TP-MR
         "03"                                  // TP-DA length
         "81"                                  // TP-DA type
         "21F3"                                // TP-DA digits
         "00"                                  // TP-PID
         "00"                                  // TP-DCS
         "47"                                  // TP-VP
         "A0"                                  // TP-UDL: 160
             + Repeat("E170381C0E87C3", 20)},  // TP-UD: 140 octets, 8 letters per 7
        {"NonAlphabetCharacterBeyond70MakesUcs2", "123", 0,
         std::string(89, 'a') + "[" + std::string(10, 'a'),
         "00"                        // service-centre length
         "11"                        // first octet
         "00"                        // TP-MR
         "03"                        // TP-DA length
         "81"                        // TP-DA type
         "21F3"                      // TP-DA digits
         "00"                        // TP-PID
         "08"                        // TP-DCS: UCS2, chosen over the whole text
         "47"                        // TP-VP
         "8C"                        // TP-UDL: 70 units
             + Repeat("0061", 70)},  // TP-UD
        {"EmptyTextSendsOneZeroOctet", "123", 0, "",
         "00"    // service-centre length
         "11"    // first octet
         "00"    // TP-MR
         "03"    // TP-DA length
         "81"    // TP-DA type
         "21F3"  // TP-DA digits
         "00"    // TP-PID
         "00"    // TP-DCS
         "47"    // TP-VP
         "00"    // TP-UDL: 0
         "00"},  // TP-UD: one zero octet
        {"EmptyNumber", "", 0, "hello",
         "00"            // service-centre length
         "11"            // first octet
         "00"            // TP-MR
         "00"            // TP-DA length
         "81"            // TP-DA type, no digits
         "00"            // TP-PID
         "00"            // TP-DCS
         "47"            // TP-VP
         "05"            // TP-UDL
         "E8329BFD06"},  // TP-UD
    };
    return cases;
}

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesThePduText) {
    const EncodeCase &c = GetParam();
    EXPECT_EQ(Encoded(c.number, c.report, 360, c.text.c_str()), c.pdu);
}

INSTANTIATE_TEST_SUITE_P(Submits, EncodeTest, testing::ValuesIn(EncodeCases()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(FillSubmitPdu, RelativeValidityCode) {
    struct Case {
        int32_t minutes;
        uint8_t vp;
    };
    const Case cases[] = {
        {0, 0},
        {4, 0},
        {5, 0},
        {9, 0},
        {10, 1},
        {360, 71},
        {720, 143},
        {721, 143},
        {749, 143},
        {750, 144},
        {1439, 166},
        {10000, 166},
        {INT32_MAX, 166},
        // Negative: the shortest period, as for 0.
        {-1, 0},
        {-7, 0},
        {INT32_MIN, 0},
    };
    for (const Case &c : cases) {
        SmsPdu pdu;
        FillSubmitPdu(pdu, "123", 0, c.minutes, "hello");
        EXPECT_EQ(pdu.validityOrDischarge[0], c.vp) << c.minutes << " minutes";
    }
}

TEST(FillSubmitPdu, FillsOnlyTheSubmitFields) {
    SmsPdu pdu;
    std::memset(&pdu, 0xEE, sizeof pdu);
    FillSubmitPdu(pdu, "123", 1, 360, "hello");
    EXPECT_EQ(pdu, (SmsPdu{.firstOctet = 0x31,
                           .addressLength = 3,
                           .addressType = 0x81,
                           .address = "123",
                           .validityOrDischarge = {0x47},
                           .userDataLength = 5,
                           .text = "hello"}));
}

// ---- Long texts ---------------------------------------------------------------------------

std::string Cyrillic(size_t n) {
    return std::string(n, '\xE6');  // ж in code page 1251
}

TEST(PlanSubmit, PartsByAlphabetAndLength) {
    struct Case {
        const char *name;
        std::string text;
        int parts;
        bool ucs2;
        size_t perPart;
    };
    const Case cases[] = {
        {"Empty", "", 1, false, 160},
        {"OneFull7Bit", std::string(160, 'a'), 1, false, 160},
        {"OnePast7Bit", std::string(161, 'a'), 2, false, 153},
        {"TwoFull7BitParts", std::string(306, 'a'), 2, false, 153},
        {"Largest7Bit", std::string(1224, 'a'), 8, false, 153},
        {"OnePastLargest7Bit", std::string(1225, 'a'), 0, false, 0},
        {"OneFullUcs2", Cyrillic(70), 1, true, 70},
        {"OnePastUcs2", Cyrillic(71), 2, true, 67},
        {"LargestUcs2", Cyrillic(536), 8, true, 67},
        {"OnePastLargestUcs2", Cyrillic(537), 0, true, 67},
        {"LastCharacterMakesItUcs2", std::string(536, 'a') + "[", 0, true, 67},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SubmitPlan plan = PlanSubmit(c.text.c_str());
        EXPECT_EQ(plan.parts, c.parts);
        EXPECT_EQ(plan.ucs2, c.ucs2);
        EXPECT_EQ(plan.perPart, c.perPart);
        EXPECT_EQ(plan.chars, c.text.size());
    }
}

// A text without its terminator in reach is refused from what can be read of it: AddressSanitizer
// sees any read past the buffer.
TEST(PlanSubmit, ReadsNoFurtherThanOnePastTheLongest) {
    const size_t size = kMaxLongTextChars + 1;
    const auto text = std::make_unique<char[]>(size);
    std::memset(text.get(), 'a', size);
    const SubmitPlan plan = PlanSubmit(text.get());
    EXPECT_EQ(plan.parts, 0);
    EXPECT_EQ(plan.chars, size);
}

struct PartCase {
    const char *name;
    std::string text;
    int32_t report;
    int part;
    std::string pdu;
};

const std::vector<PartCase> &PartCases() {
    static const std::vector<PartCase> cases = {
        {"Gsm7FirstPartIsTheLargest", std::string(306, 'a') + "hello", 1, 1,
         "00"                                  // service-centre length
         "71"                                  // SMS-SUBMIT, TP-VPF relative, TP-SRR, TP-UDHI
         "00"                                  // TP-MR
         "0B"                                  // TP-DA length
         "91"                                  // TP-DA type: international
         "9700214365F7"                        // TP-DA digits 79001234567
         "00"                                  // TP-PID
         "00"                                  // TP-DCS: 7-bit
         "47"                                  // TP-VP
         "A0"                                  // TP-UDL: 7 septets of header + 153
         "05"                                  // UDHL
         "0003"                                // IE concatenation, 8-bit reference
         "2A0301"                              // reference 42, 3 parts, part 1
         "C2"                                  // one fill bit, then the first a
             + Repeat("E170381C0E87C3", 19)},  // the other 152: 134 octets in all
        {"Gsm7LastPartAfterOneFillBit", std::string(306, 'a') + "hello", 1, 3,
         "00"            // service-centre length
         "71"            // first octet
         "00"            // TP-MR
         "0B"            // TP-DA length
         "91"            // TP-DA type
         "9700214365F7"  // TP-DA digits
         "00"            // TP-PID
         "00"            // TP-DCS: 7-bit
         "47"            // TP-VP
         "0C"            // TP-UDL: 7 + 5
         "05"            // UDHL
         "0003"          // IE concatenation
         "2A0303"        // reference 42, 3 parts, part 3
         "D06536FB0D"},  // hello, shifted by the fill bit
        {"Ucs2FirstPartIsTheLargest", Cyrillic(67) + "ab" + Cyrillic(2), 1, 1,
         "00"                        // service-centre length
         "71"                        // first octet
         "00"                        // TP-MR
         "0B"                        // TP-DA length
         "91"                        // TP-DA type
         "9700214365F7"              // TP-DA digits
         "00"                        // TP-PID
         "08"                        // TP-DCS: UCS2
         "47"                        // TP-VP
         "8C"                        // TP-UDL: 6 octets of header + 134
         "05"                        // UDHL
         "0003"                      // IE concatenation
         "2A0201"                    // reference 42, 2 parts, part 1
             + Repeat("0436", 67)},  // ж
        {"Ucs2LastPart", Cyrillic(67) + "ab" + Cyrillic(2), 1, 2,
         "00"                  // service-centre length
         "71"                  // first octet
         "00"                  // TP-MR
         "0B"                  // TP-DA length
         "91"                  // TP-DA type
         "9700214365F7"        // TP-DA digits
         "00"                  // TP-PID
         "08"                  // TP-DCS: UCS2
         "47"                  // TP-VP
         "0E"                  // TP-UDL: 6 + 8
         "05"                  // UDHL
         "0003"                // IE concatenation
         "2A0202"              // reference 42, 2 parts, part 2
         "0061006204360436"},  // abжж
        {"OneLetterMakesEveryPartUcs2WithoutReport", std::string(100, 'a') + "\xE6", 0, 2,
         "00"                                 // service-centre length
         "51"                                 // SMS-SUBMIT, TP-VPF relative, TP-UDHI
         "00"                                 // TP-MR
         "0B"                                 // TP-DA length
         "91"                                 // TP-DA type
         "9700214365F7"                       // TP-DA digits
         "00"                                 // TP-PID
         "08"                                 // TP-DCS: UCS2, though part 2 is mostly a
         "47"                                 // TP-VP
         "4A"                                 // TP-UDL: 6 + 68
         "05"                                 // UDHL
         "0003"                               // IE concatenation
         "2A0202"                             // reference 42, 2 parts, part 2
             + Repeat("0061", 33) + "0436"},  // the 34 characters after the first 67
    };
    return cases;
}

class PartTest : public testing::TestWithParam<PartCase> {};

TEST_P(PartTest, GivesThePduText) {
    const PartCase &c = GetParam();
    SmsPdu pdu;
    std::memset(&pdu, 0xEE, sizeof pdu);
    ASSERT_TRUE(FillSubmitPart(pdu, "+79001234567", c.report, 360, c.text.c_str(), 0x2A, c.part));
    char out[kPduTextSize];
    EncodePdu(pdu, out);
    EXPECT_EQ(std::string(out), c.pdu);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartTest, testing::ValuesIn(PartCases()),
                         [](const auto &test) { return std::string(test.param.name); });

// A text that fits one message goes exactly as CellMessage has always sent it: no header.
TEST(FillSubmitPart, OnePartIsTheSingleMessage) {
    for (const std::string &text : {std::string(), std::string("hello"), std::string(160, 'a'),
                                    Cyrillic(70), std::string(69, 'a') + "["}) {
        SCOPED_TRACE(text);
        SmsPdu single;
        FillSubmitPdu(single, "123", 1, 360, text.c_str());
        SmsPdu part;
        std::memset(&part, 0xEE, sizeof part);
        ASSERT_TRUE(FillSubmitPart(part, "123", 1, 360, text.c_str(), 7, 1));
        EXPECT_EQ(part, single);
        EXPECT_FALSE(FillSubmitPart(part, "123", 1, 360, text.c_str(), 7, 2));
    }
}

TEST(FillSubmitPart, RefusesWithoutTouchingThePdu) {
    struct Case {
        const char *name;
        std::string text;
        int part;
    };
    const Case cases[] = {
        {"OnePastLargest7Bit", std::string(1225, 'a'), 1},
        {"OnePastLargestUcs2", Cyrillic(537), 1},
        {"PartZero", std::string(200, 'a'), 0},
        {"PartPastTheCount", std::string(200, 'a'), 3},
        {"NegativePart", std::string(200, 'a'), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmsPdu pdu;
        std::memset(&pdu, 0xEE, sizeof pdu);
        SmsPdu untouched;
        std::memset(&untouched, 0xEE, sizeof untouched);
        EXPECT_FALSE(FillSubmitPart(pdu, "123", 0, 360, c.text.c_str(), 1, c.part));
        EXPECT_EQ(pdu, untouched);
    }
}

// ---- Both directions ----------------------------------------------------------------------

// What the encoder sends, read back as the stored submit it is, gives the text it was given,
// cut to what one message holds: 160 characters of the 7-bit alphabet, 70 otherwise.
TEST(RoundTrip, RandomTextsComeBack) {
    std::string gsm7Chars;  // the ASCII characters the 7-bit alphabet carries
    for (int code = 0; code < 128; ++code) {
        if (GsmAlphabet[code] < 0x80) gsm7Chars += static_cast<char>(GsmAlphabet[code]);
    }
    std::string cp1251Chars;  // every byte but the terminator
    for (int byte = 1; byte < 256; ++byte) cp1251Chars += static_cast<char>(byte);

    std::mt19937 random(20240601);
    std::uniform_int_distribution<size_t> lengths(0, 200);
    for (const std::string *alphabet : {&gsm7Chars, &cp1251Chars}) {
        std::uniform_int_distribution<size_t> pick(0, alphabet->size() - 1);
        for (int i = 0; i < 500; ++i) {
            std::string text(lengths(random), ' ');
            for (char &c : text) c = (*alphabet)[pick(random)];
            const bool gsm7 = text.find_first_not_of(gsm7Chars) == std::string::npos;

            const SmsPdu back = Decoded(Encoded("79001234567", 1, 360, text.c_str()));
            ASSERT_EQ(back.text, text.substr(0, gsm7 ? 160 : 70)) << testing::PrintToString(text);
            ASSERT_EQ(back.codingScheme, gsm7 ? 0x00 : 0x08);
            ASSERT_STREQ(back.address, "79001234567");
        }
    }
}

// Every part of a long text, encoded and read back as the stored submit it is, carries its
// place in the set, and the parts' texts in order give the text again.
TEST(RoundTrip, LongTextsComeBackInParts) {
    std::mt19937 random(20260101);
    std::uniform_int_distribution<size_t> lengths(0, 1300);
    std::uniform_int_distribution<int> letters('a', 'z');
    std::uniform_int_distribution<int> cyrillic(0xC0, 0xFF);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < 300; ++i) {
        // One text in four has a Cyrillic letter or more, which sends all of it in UCS2.
        const bool ucs2 = coin(random) == 0;
        std::string text(ucs2 ? lengths(random) / 2 : lengths(random), ' ');
        for (char &c : text) c = static_cast<char>(letters(random));
        if (ucs2 && !text.empty()) {
            for (int k = 0; k < 3; ++k)
                text[lengths(random) % text.size()] = static_cast<char>(cyrillic(random));
        }
        SCOPED_TRACE(testing::PrintToString(text));
        const SubmitPlan plan = PlanSubmit(text.c_str());
        if (plan.parts == 0) {
            ASSERT_GT(text.size(), plan.ucs2 ? 8 * kUcs2PartChars : 8 * kGsm7PartChars);
            continue;
        }
        std::string joined;
        for (int part = 1; part <= plan.parts; ++part) {
            SmsPdu pdu;
            ASSERT_TRUE(FillSubmitPart(pdu, "+79001234567", 1, 360, text.c_str(), 200, part));
            char out[kPduTextSize];
            EncodePdu(pdu, out);
            testing::internal::CaptureStdout();
            const SmsPdu back = Decoded(out);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(back.codingScheme, plan.ucs2 ? 0x08 : 0x00);
            ASSERT_EQ(back.firstOctet & 0x20, 0x20);  // every part asks for its report
            ASSERT_EQ(back.referenceBits, plan.parts > 1 ? 8 : 0);
            ASSERT_EQ(back.reference, plan.parts > 1 ? 200 : 0);
            ASSERT_EQ(back.parts, plan.parts > 1 ? plan.parts : 0);
            ASSERT_EQ(back.part, plan.parts > 1 ? part : 0);
            joined += back.text;
        }
        ASSERT_EQ(joined, text);
    }
}

TEST(Cp1251, EveryByteRoundTripsThroughUcs2) {
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t back = 0;
        ASSERT_TRUE(Ucs2ToCp1251(Cp1251ToUcs2(static_cast<uint8_t>(byte)), back)) << byte;
        ASSERT_EQ(back, byte);
    }
    uint8_t unused = 0;
    EXPECT_EQ(Cp1251ToUcs2(0xC0), 0x0410);       // А
    EXPECT_EQ(Cp1251ToUcs2(0x98), 0x0098);       // the code page leaves it undefined
    EXPECT_FALSE(Ucs2ToCp1251(0x00E9, unused));  // é is not in the code page
    EXPECT_FALSE(Ucs2ToCp1251(0x0500, unused));
    EXPECT_FALSE(Ucs2ToCp1251(0xFFFF, unused));
}

}  // namespace
}  // namespace tarvo
