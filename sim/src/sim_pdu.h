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

struct Submit {
    uint8_t serviceCentreLength = 0;  // octets of the service-centre part after its length
    uint8_t firstOctet = 0;
    uint8_t reference = 0;  // TP-MR
    Address destination;
    uint8_t protocolId = 0;
    uint8_t codingScheme = 0;
    Alphabet alphabet = Alphabet::Default7Bit;
    std::vector<uint8_t> validity;  // TP-VP as sent: 0, 1 or 7 octets by TP-VPF
    uint8_t userDataLength = 0;     // TP-UDL
    std::vector<uint8_t> header;    // user-data header without its length octet
    std::string text;               // UTF-8 (8-bit data as Latin-1)
    size_t tpduOctets = 0;          // octets after the service-centre part
    size_t trailingOctets = 0;      // octets after the user data that TP-UDL does not cover

    bool statusReportRequested() const { return (firstOctet & 0x20) != 0; }
    int validityPeriodFormat() const { return (firstOctet >> 3) & 3; }
};

// Parses the PDU text given to AT+CMGS: the service-centre part, then an SMS-SUBMIT. Returns
// nothing (and a reason in *error) for text that is not hex, or a PDU that is not a submit or
// is shorter than its own fields say.
std::optional<Submit> parseSubmit(std::string_view hex, std::string *error = nullptr);

// The code points of a UTF-8 text; invalid sequences become U+FFFD, so any bytes give some
// text. Shared with the phone model.
std::u32string decodeUtf8(std::string_view text);

// Hex helpers, shared with the phone model.
std::string toHex(const std::vector<uint8_t> &octets);
std::optional<std::vector<uint8_t>> fromHex(std::string_view hex);

}  // namespace tarvo::sim::pdu
