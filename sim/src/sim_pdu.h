// The simulated phone's own SMS PDU codec (TS 23.040 TPDUs, TS 23.038 alphabets). It encodes
// what a phone stores for the driver to read (SMS-DELIVER, SMS-STATUS-REPORT) and parses what
// the driver submits (SMS-SUBMIT). Texts are UTF-8 on this side; PDUs are upper-case hex text
// with the service-centre part in front, as in the PDU mode of TS 27.005.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sim::pdu {

// An address field: TP-OA, TP-DA or TP-RA.
struct Address {
    uint8_t length = 0;  // semi-octets (digits)
    uint8_t type = 0x81;
    std::vector<uint8_t> octets;  // the digits in semi-octets, low one first, 0xF filler
    std::string digits;           // the digits as text, without a '+'; 10..15 as *#abc
};

// Encodes a number: an optional leading '+' (international, type 0x91; else 0x81) followed by
// up to 20 of 0-9 * # a b c. Throws std::invalid_argument for anything else.
Address encodeAddress(std::string_view number);

// A service-centre time stamp: local time and its offset from UTC in quarter hours.
struct Timestamp {
    int year = 2000;  // only the last two digits are sent
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int quarterHours = 0;
};
Timestamp timestampOf(std::time_t time);  // in the local time zone

// True when every character of the UTF-8 text is in the GSM 7-bit default alphabet (the
// basic table; the extension table would need escape codes).
bool inDefaultAlphabet(std::string_view utf8);

struct Deliver {
    std::string serviceCentre;  // empty: no service-centre part ("00")
    std::string from;
    std::string text;  // UTF-8; 7-bit when inDefaultAlphabet(), else UCS2; cut to one message
    Timestamp time;
};
std::string encodeDeliver(const Deliver &deliver);

// The concatenation element of one part of a long message (TS 23.040 9.2.3.24.1: element 00
// with an 8-bit reference; 9.2.3.24.8: element 08 with a 16-bit one).
struct Concatenation {
    int reference = 0;
    int parts = 0;  // 1 to 255
    int part = 0;   // 1 to parts
    bool sixteenBit = false;
};

// The parts of a message as a phone delivers them. A text that fits one message gives one PDU,
// encodeDeliver's, without a header. A longer one gives concatenated SMS-DELIVERs (TP-UDHI set),
// each with the element (the reference cut to 8 or 16 bits) and its share of the text: in the
// 7-bit alphabet when inDefaultAlphabet(), 153 septets a part after one fill bit (152 with the
// 16-bit reference, whose header ends on a septet boundary), else in UCS2, 67 units a part (66),
// a surrogate pair never cut apart. At most 255 parts; the rest of a longer text is cut.
std::vector<std::string> encodeDeliverParts(const Deliver &deliver, int reference, bool sixteenBit);

// The concatenation element among a user-data header's elements (without the header's length
// octet); the last one counts. None when there is none, when an element runs past the header,
// or when the element is malformed (wrong length, a count of 0, a number of 0 or past it).
std::optional<Concatenation> concatenationOf(const std::vector<uint8_t> &header);

struct StatusReport {
    std::string serviceCentre;
    uint8_t reference = 0;  // TP-MR of the submitted message
    Address recipient;
    Timestamp submitted;   // TP-SCTS
    Timestamp discharged;  // TP-DT
    uint8_t status = 0;    // TP-ST, 0: received by the recipient
};
std::string encodeStatusReport(const StatusReport &report);

enum class Alphabet { Default7Bit, Data8Bit, Ucs2 };

// TP-UDL and TP-UD as read: the user-data header, its concatenation element and the text.
struct UserData {
    uint8_t userDataLength = 0;                  // TP-UDL
    std::vector<uint8_t> header;                 // user-data header without its length octet
    std::optional<Concatenation> concatenation;  // concatenationOf(header)
    std::string text;                            // UTF-8 (8-bit data as Latin-1)
    size_t trailingOctets = 0;  // octets after the user data that TP-UDL does not cover
};

struct Submit : UserData {
    uint8_t serviceCentreLength = 0;  // octets of the service-centre part after its length
    uint8_t firstOctet = 0;
    uint8_t reference = 0;  // TP-MR
    Address destination;
    uint8_t protocolId = 0;
    uint8_t codingScheme = 0;
    Alphabet alphabet = Alphabet::Default7Bit;
    std::vector<uint8_t> validity;  // TP-VP as sent: 0, 1 or 7 octets by TP-VPF
    size_t tpduOctets = 0;          // octets after the service-centre part

    bool statusReportRequested() const { return (firstOctet & 0x20) != 0; }
    int validityPeriodFormat() const { return (firstOctet >> 3) & 3; }
};

// Parses the PDU text given to AT+CMGS: the service-centre part, then an SMS-SUBMIT. Returns
// nothing (and a reason in *error) for text that is not hex, or a PDU that is not a submit or
// is shorter than its own fields say.
std::optional<Submit> parseSubmit(std::string_view hex, std::string *error = nullptr);

// An SMS-DELIVER read back, as a phone's own storage holds it.
struct ReadDeliver : UserData {
    Address originator;
    Alphabet alphabet = Alphabet::Default7Bit;
};

// Parses the PDU text of an SMS-DELIVER (service-centre part first), with the same rules for
// the user data as parseSubmit.
std::optional<ReadDeliver> parseDeliver(std::string_view hex, std::string *error = nullptr);

// The code points of a UTF-8 text; invalid sequences become U+FFFD, so any bytes give some
// text. Shared with the phone model.
std::u32string decodeUtf8(std::string_view text);

// Hex helpers, shared with the phone model.
std::string toHex(const std::vector<uint8_t> &octets);
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex);

}  // namespace tarvo::sim::pdu
