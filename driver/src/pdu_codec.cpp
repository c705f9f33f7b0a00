// SMS PDU codec: SMS-DELIVER, stored SMS-SUBMIT and SMS-STATUS-REPORT read from the phone's
// hexadecimal PDU text, SMS-SUBMIT written for sending. Everything here runs on the byte path
// of the monitor thread and of every send, so it uses fixed tables and fixed-size fields only:
// no allocation, no formatted conversion in the loops, no per-character table search.
#include "pdu_codec.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cp1251.h"

namespace tarvo {

// Each entry is the code page 437 byte of the alphabet's character, with ten replacements
// for characters that code page 437 lacks (0x0B, 0x0C, 0x10, 0x14, 0x16, 0x17, 0x1A), for the
// escape code 0x1B (0xAB, shown as a character of its own), and for the currency sign (0x24,
// the dollar sign) and the section sign (0x2E, the full stop).
constexpr uint8_t GsmAlphabet[128] = {
    0x40, 0x9C, 0x24, 0x9D, 0x8A, 0x82, 0x97, 0x8D, 0x95, 0x80, 0x0A, 0xED, 0xF8, 0x0D, 0x8F, 0x86,
    0xDB, 0x5F, 0xE8, 0xE2, 0xDF, 0xEA, 0xE3, 0xFB, 0xE4, 0xE9, 0xF0, 0xAB, 0x92, 0x91, 0xE1, 0x90,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0xAD, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x8E, 0x99, 0xA5, 0x9A, 0x2E,
    0xA8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x84, 0x94, 0xA4, 0x81, 0x85,
};

namespace {

// Field limits. A decoded address keeps 19 digits; an alphanumeric sender keeps 20 characters,
// all that the record's number field holds. Text keeps 160 characters, all that one message
// carries in the 7-bit alphabet; a UCS2 message carries 70.
constexpr size_t kMaxAddressDigits = 19;
constexpr size_t kMaxAddressChars = 20;
constexpr size_t kMaxTextChars = 160;
constexpr size_t kMaxUcs2Chars = 70;
constexpr size_t kMaxUserDataOctets = 140;

constexpr uint8_t kUdhi = 0x40;
constexpr uint8_t kTonMask = 0x70;
constexpr uint8_t kTonAlphanumeric = 0x50;

enum class Mti { Deliver, Submit, StatusReport, Reserved };

Mti MtiOf(uint8_t firstOctet) {
    static constexpr Mti kByBits[4] = {Mti::Deliver, Mti::Submit, Mti::StatusReport, Mti::Reserved};
    return kByBits[firstOctet & 3];
}

enum class Alphabet { Gsm7, Data8, Ucs2 };

// Only bits 3..2 of TP-DCS choose the alphabet; the coding group, the message class and the
// compression bit are not looked at, so every value yields one of the three.
Alphabet AlphabetOf(uint8_t codingScheme) {
    static constexpr Alphabet kByBits[4] = {Alphabet::Gsm7, Alphabet::Data8, Alphabet::Ucs2,
                                            Alphabet::Data8};
    return kByBits[(codingScheme >> 2) & 3];
}

// ---- Reading ----------------------------------------------------------------------------

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeHexValues() {
    std::array<uint8_t, 256> values{};
    for (auto &value : values) value = kNotHex;
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<uint8_t>(c - 'a' + 10);
    return values;
}
constexpr auto kHexValue = MakeHexValues();

inline uint8_t HexValue(char c) {
    return kHexValue[static_cast<uint8_t>(c)];
}

// White space as the C library's conversion skips it in the "C" locale.
inline bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads octets and UCS2 units from the PDU text. A field of n characters (2 for an octet, 4
// for a unit, fewer where the text ends sooner) converts like the C library's hexadecimal
// conversion of just those characters: leading white space skipped, digits taken up to the
// first other character, no digit gives 0. So a phone's stray characters read as zeros, and
// at the terminating zero every further field reads 0 without moving: no count taken from
// the PDU can lead past the end of the text.
class HexReader {
  public:
    explicit HexReader(const char *text) : pos_(text) {}

    uint8_t Octet() {
        // Two hexadecimal digits is the normal case; anything else takes the general rule.
        const uint8_t high = HexValue(pos_[0]);
        if (high != kNotHex) {
            const uint8_t low = HexValue(pos_[1]);
            if (low != kNotHex) {
                pos_ += 2;
                return static_cast<uint8_t>(high << 4 | low);
            }
        }
        return static_cast<uint8_t>(Field(2));
    }

    uint16_t Unit() {
        const uint8_t d0 = HexValue(pos_[0]);
        if (d0 != kNotHex) {
            const uint8_t d1 = HexValue(pos_[1]);
            if (d1 != kNotHex) {
                const uint8_t d2 = HexValue(pos_[2]);
                if (d2 != kNotHex) {
                    const uint8_t d3 = HexValue(pos_[3]);
                    if (d3 != kNotHex) {
                        pos_ += 4;
                        return static_cast<uint16_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
                    }
                }
            }
        }
        return static_cast<uint16_t>(Field(4));
    }

    void Skip(unsigned octets) {
        for (unsigned i = 0; i < octets; ++i) Octet();
    }

  private:
    unsigned Field(int width) {
        int taken = 0;
        while (taken < width && pos_[taken] != '\0') ++taken;
        int i = 0;
        while (i < taken && IsSpace(pos_[i])) ++i;
        unsigned value = 0;
        for (; i < taken; ++i) {
            const uint8_t digit = HexValue(pos_[i]);
            if (digit == kNotHex) break;
            value = value << 4 | digit;
        }
        pos_ += taken;
        return value;
    }

    const char *pos_;
};

// The septets of TS 23.038 packing: the octets form one stream of bits, each octet least
// significant bit first, and every seven bits of the stream, again least significant first,
// form one code.
class SeptetReader {
  public:
    explicit SeptetReader(HexReader &in) : in_(in) {}

    uint8_t Next() {
        if (count_ < 7) Load();
        const auto code = static_cast<uint8_t>(bits_ & 0x7F);
        bits_ >>= 7;
        count_ -= 7;
        return code;
    }

    // Skips the fill bits (fewer than 7) that align the text after a user-data header.
    void SkipBits(unsigned n) {
        if (n == 0) return;
        if (count_ < n) Load();
        bits_ >>= n;
        count_ -= n;
    }

    unsigned OctetsRead() const { return octetsRead_; }

  private:
    void Load() {
        bits_ |= static_cast<uint32_t>(in_.Octet()) << count_;
        count_ += 8;
        ++octetsRead_;
    }

    HexReader &in_;
    uint32_t bits_ = 0;
    unsigned count_ = 0;  // never more than 14: at most 6 left over plus one octet
    unsigned octetsRead_ = 0;
};

// Semi-octets of an address. 10 to 14 stand for the star, the hash sign and the letters a to
// c (TS 23.040); 15 is the filler after an odd count and is never stored.
constexpr char kFiller = '\0';
constexpr char kSemiOctetChars[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                      '8', '9', '*', '#', 'a', 'b', 'c', kFiller};

// Reads `octets` octets of semi-octet digits; all are read, also those whose digits no
// longer fit, so that the position stays right for the next field.
void ReadDigits(HexReader &in, unsigned octets, char (&out)[21]) {
    size_t stored = 0;
    const auto store = [&](unsigned semiOctet) {
        const char c = kSemiOctetChars[semiOctet];
        if (c != kFiller && stored < kMaxAddressDigits) out[stored++] = c;
    };
    for (unsigned i = 0; i < octets; ++i) {
        const uint8_t octet = in.Octet();
        store(octet & 0x0F);
        store(octet >> 4);
    }
    out[stored] = '\0';
}

// An alphanumeric sender ("MTS", a bank's name) is 7-bit text packed into the address field.
// Its length octet counts the useful semi-octets, so the characters are the whole septets in
// those semi-octets: counting the septets of the whole last octet instead would turn the fill
// bits after seven characters into an eighth, '@'.
void ReadAlphanumeric(HexReader &in, unsigned semiOctets, char (&out)[21]) {
    const unsigned octets = (semiOctets + 1) / 2;
    const unsigned chars = semiOctets * 4 / 7;
    SeptetReader septets(in);
    size_t stored = 0;
    for (unsigned i = 0; i < chars; ++i) {
        const uint8_t code = septets.Next();
        if (stored < kMaxAddressChars) out[stored++] = static_cast<char>(GsmAlphabet[code]);
    }
    out[stored] = '\0';
    in.Skip(octets - septets.OctetsRead());
}

// Information elements of a user-data header (TS 23.040 9.2.3.24).
constexpr uint8_t kIeConcatenation8 = 0x00;   // reference, count, number: 3 octets
constexpr uint8_t kIeConcatenation16 = 0x08;  // reference (2 octets), count, number: 4 octets

// Walks the header's elements, each an identifier, a length and that many octets, for the
// concatenation element; the last one counts. Any element that runs past the header makes the
// whole header unreadable, and a concatenation element that is malformed makes the message no
// part: a receiver that joined it on a guess would join it wrongly.
void ReadConcatenation(const uint8_t *header, unsigned length, SmsPdu &pdu) {
    uint8_t bits = 0;
    uint16_t reference = 0;
    uint8_t parts = 0;
    uint8_t part = 0;
    unsigned at = 0;
    while (at < length) {
        if (length - at < 2) return;
        const uint8_t id = header[at];
        const uint8_t size = header[at + 1];
        const uint8_t *value = header + at + 2;
        if (size > length - at - 2) return;
        if (id == kIeConcatenation8 || id == kIeConcatenation16) {
            const bool wide = id == kIeConcatenation16;
            const unsigned want = wide ? 4 : 3;
            bits = size == want ? (wide ? 16 : 8) : 0;
            if (bits != 0) {
                reference = wide ? static_cast<uint16_t>(value[0] << 8 | value[1]) : value[0];
                parts = value[want - 2];
                part = value[want - 1];
            }
        }
        at += 2u + size;
    }
    if (bits == 0 || parts == 0 || part == 0 || part > parts) return;
    pdu.referenceBits = bits;
    pdu.reference = reference;
    pdu.parts = parts;
    pdu.part = part;
}

// The text after the user-data header, if any. TP-UDL counts the header too (its length octet
// and its octets; for 7-bit text in septets, with the fill bits up to the next septet
// boundary), so only what follows the header is decoded, aligned to that boundary: each part
// of a long message then reads whole in every alphabet.
void ReadUserData(HexReader &in, SmsPdu &pdu) {
    const unsigned udl = pdu.userDataLength;
    const bool gsm7 = AlphabetOf(pdu.codingScheme) == Alphabet::Gsm7;
    unsigned headerOctets = 0;
    if ((pdu.firstOctet & kUdhi) != 0) {
        const uint8_t headerLength = in.Octet();
        std::printf("size of udh: %d\n", headerLength);
        uint8_t header[255];
        for (unsigned i = 0; i < headerLength; ++i) header[i] = in.Octet();
        headerOctets = headerLength + 1u;
        // A header that TP-UDL does not cover is no header a sender meant.
        if (gsm7 ? headerOctets * 8 <= udl * 7 : headerOctets <= udl) {
            ReadConcatenation(header, headerLength, pdu);
        }
    }
    const auto rest = [udl](unsigned used) { return udl > used ? udl - used : 0u; };
    size_t stored = 0;
    switch (AlphabetOf(pdu.codingScheme)) {
        case Alphabet::Gsm7: {
            const unsigned headerSeptets = (headerOctets * 8 + 6) / 7;
            SeptetReader septets(in);
            septets.SkipBits(headerSeptets * 7 - headerOctets * 8);
            const unsigned chars = rest(headerSeptets);
            // The text is the last field: characters past the limit need not be read at all.
            while (stored < chars && stored < kMaxTextChars) {
                pdu.text[stored++] = static_cast<char>(GsmAlphabet[septets.Next()]);
            }
            break;
        }
        case Alphabet::Data8: {
            // Stored unchanged; an octet 0 ends the text for every reader of the field.
            const unsigned octets = rest(headerOctets);
            while (stored < octets && stored < kMaxTextChars) {
                pdu.text[stored++] = static_cast<char>(in.Octet());
            }
            break;
        }
        case Alphabet::Ucs2: {
            // Without a header an odd length reads one more unit, as the phone's text has it.
            const unsigned units = headerOctets == 0 ? (udl + 1) / 2 : rest(headerOctets) / 2;
            for (unsigned i = 0; i < units && stored < kMaxTextChars; ++i) {
                // A unit the code page cannot show is dropped; the unit 0 gives the byte 0,
                // which ends the text.
                uint8_t byte = 0;
                if (Ucs2ToCp1251(in.Unit(), byte)) pdu.text[stored++] = static_cast<char>(byte);
            }
            break;
        }
    }
    pdu.text[stored] = '\0';
}

// ---- Writing ----------------------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

// No code of the alphabet: kNoCode.
constexpr uint8_t kNoCode = 0x80;

// The first code whose entry is the byte, so that 0x24 goes back to 0x02 and 0x2E to 0x2E.
constexpr std::array<uint8_t, 256> MakeGsmCodes() {
    std::array<uint8_t, 256> codes{};
    for (auto &code : codes) code = kNoCode;
    for (int code = 127; code >= 0; --code) codes[GsmAlphabet[code]] = static_cast<uint8_t>(code);
    return codes;
}
constexpr auto kGsmCode = MakeGsmCodes();

static_assert(kGsmCode[0x24] == 0x02 && kGsmCode[0x2E] == 0x2E && kGsmCode[0xAB] == 0x1B);

inline uint8_t GsmCodeOf(char c) {
    return kGsmCode[static_cast<uint8_t>(c)];
}

// Writes upper-case hexadecimal into the caller's buffer. The callers bound every field, so
// the longest PDU fits (checked below); the guard only keeps a wrong count from writing past
// the buffer.
class HexWriter {
  public:
    explicit HexWriter(char (&out)[kPduTextSize]) : pos_(out), end_(out + kPduTextSize - 1) {}

    void Octet(uint8_t octet) {
        if (end_ - pos_ < 2) return;
        pos_[0] = kHexDigits[octet >> 4];
        pos_[1] = kHexDigits[octet & 0x0F];
        pos_ += 2;
    }

    void Unit(uint16_t unit) {
        Octet(static_cast<uint8_t>(unit >> 8));
        Octet(static_cast<uint8_t>(unit & 0xFF));
    }

    void Terminate() { *pos_ = '\0'; }

  private:
    char *pos_;
    char *const end_;
};

// Header octets: service-centre length, first octet, TP-MR, address length and type, ten
// octets of address digits, TP-PID, TP-DCS, TP-VP, TP-UDL.
constexpr size_t kMaxSubmitOctets = 5 + kMaxAddressChars / 2 + 4 + kMaxUserDataOctets;
static_assert(kMaxSubmitOctets * 2 < kPduTextSize);

size_t BoundedLength(const char *text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

inline uint8_t DigitValue(char c) {
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

void WriteDigits(HexWriter &out, const char *digits) {
    const size_t n = BoundedLength(digits, kMaxAddressChars);
    for (size_t i = 0; i < n; i += 2) {
        const uint8_t low = DigitValue(digits[i]);
        const uint8_t high = i + 1 < n ? DigitValue(digits[i + 1]) : 0x0F;
        out.Octet(static_cast<uint8_t>(high << 4 | low));
    }
}

// fillBits zero bits go first, the fill that aligns the text after a user-data header.
void WriteSeptets(HexWriter &out, const char *text, unsigned fillBits) {
    const size_t n = BoundedLength(text, kMaxTextChars);
    if (n == 0 && fillBits == 0) {
        // An empty text still sends one zero octet of user data (TP-UDL 0); phones accept it,
        // and the length in the send command counts it.
        out.Octet(0);
        return;
    }
    uint32_t bits = 0;
    unsigned count = fillBits;
    for (size_t i = 0; i < n; ++i) {
        uint8_t code = GsmCodeOf(text[i]);
        // A filled submit holds only characters of the alphabet; a record filled by hand
        // with others sends them as the question mark rather than as garbage bits.
        if (code == kNoCode) code = 0x3F;
        bits |= static_cast<uint32_t>(code) << count;
        count += 7;
        if (count >= 8) {
            out.Octet(static_cast<uint8_t>(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.Octet(static_cast<uint8_t>(bits & 0xFF));
}

void WriteUcs2(HexWriter &out, const char *text) {
    const size_t n = BoundedLength(text, kMaxUcs2Chars);
    for (size_t i = 0; i < n; ++i) out.Unit(Cp1251ToUcs2(static_cast<uint8_t>(text[i])));
}

void WriteData8(HexWriter &out, const char *text) {
    const size_t n = BoundedLength(text, kMaxUserDataOctets);
    for (size_t i = 0; i < n; ++i) out.Octet(static_cast<uint8_t>(text[i]));
}

// Whether the text can go in the 7-bit alphabet and arrive as written. The text is code page
// 1251, but the table's entries above 0x7F are code page 437 bytes, and none of them means
// the same character in code page 1251 (0xE8 is the letter i in one and capital phi in the
// other, 0xAB a guillemet and the escape code). So only the ASCII characters the alphabet
// carries qualify; any other byte sends the whole text in UCS2, where it arrives intact.
bool SendsAsGsm7(const char *text) {
    for (; *text != '\0'; ++text) {
        const auto byte = static_cast<uint8_t>(*text);
        if (byte >= 0x80 || kGsmCode[byte] == kNoCode) return false;
    }
    return true;
}

// TS 23.040 relative validity: codes 0 to 143 are (VP + 1) x 5 minutes, 144 to 167 are
// 12 hours plus (VP - 143) x 30 minutes. Longer than 23 h 30 min is never asked for. A
// negative validity means no wish for a long one and gets the shortest period, as 0 does.
uint8_t RelativeValidity(int32_t minutes) {
    if (minutes <= 720) {
        const int32_t steps = minutes / 5;
        return steps <= 0 ? 0 : static_cast<uint8_t>(steps - 1);
    }
    const int32_t capped = minutes < 1439 ? minutes : 1439;
    return static_cast<uint8_t>(capped / 30 + 119);
}

void CopyField(char *to, size_t size, const char *from) {
    size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i) to[i] = from[i];
    for (; i < size; ++i) to[i] = '\0';
}

// The user-data header of a part: its length octet, then the concatenation element.
constexpr unsigned HeaderOctets(uint8_t referenceBits) {
    return referenceBits == 16 ? 7 : 6;
}

// Fill bits from the end of a header of that many octets to the next septet boundary.
constexpr unsigned FillBits(unsigned headerOctets) {
    return (7 - headerOctets * 8 % 7) % 7;
}
static_assert(FillBits(HeaderOctets(8)) == 1 && FillBits(HeaderOctets(16)) == 0);
static_assert(HeaderOctets(8) + (FillBits(HeaderOctets(8)) + kGsm7PartChars * 7 + 7) / 8 <=
              kMaxUserDataOctets);
static_assert(HeaderOctets(8) + kUcs2PartChars * 2 <= kMaxUserDataOctets);

void WriteHeader(HexWriter &out, const SmsPdu &pdu) {
    const bool wide = pdu.referenceBits == 16;
    out.Octet(static_cast<uint8_t>(HeaderOctets(pdu.referenceBits) - 1));
    out.Octet(wide ? kIeConcatenation16 : kIeConcatenation8);
    out.Octet(wide ? 4 : 3);
    if (wide) out.Octet(static_cast<uint8_t>(pdu.reference >> 8));
    out.Octet(static_cast<uint8_t>(pdu.reference & 0xFF));
    out.Octet(pdu.parts);
    out.Octet(pdu.part);
}

}  // namespace

void DecodePdu(const char *pduText, SmsPdu &result) {
    result = SmsPdu{};
    if (pduText == nullptr) return;
    HexReader in(pduText);

    result.smscLength = in.Octet();
    if (result.smscLength != 0) {
        result.smscType = in.Octet();
        ReadDigits(in, result.smscLength - 1u, result.smscNumber);
    }

    result.firstOctet = in.Octet();
    const Mti mti = MtiOf(result.firstOctet);
    if (mti == Mti::Submit || mti == Mti::StatusReport) result.messageRef = in.Octet();

    result.addressLength = in.Octet();
    result.addressType = in.Octet();
    if ((result.addressType & kTonMask) == kTonAlphanumeric) {
        ReadAlphanumeric(in, result.addressLength, result.address);
    } else {
        ReadDigits(in, (result.addressLength + 1u) / 2, result.address);
    }

    if (mti != Mti::StatusReport) {
        result.protocolId = in.Octet();
        result.codingScheme = in.Octet();
    }

    switch (mti) {
        case Mti::Submit: {
            // TP-VPF: 0 none, 2 relative (one octet), 1 enhanced and 3 absolute (seven
            // octets). The enhanced format is kept as received like the absolute one; reading
            // past it is what keeps the text of such a message whole.
            const unsigned vpf = (result.firstOctet >> 3) & 3;
            if (vpf == 2) {
                result.validityOrDischarge[0] = in.Octet();
            } else if (vpf != 0) {
                for (auto &octet : result.validityOrDischarge) octet = in.Octet();
            }
            break;
        }
        case Mti::Deliver:
            for (auto &octet : result.serviceCentreTime) octet = in.Octet();
            break;
        case Mti::StatusReport:
            for (auto &octet : result.serviceCentreTime) octet = in.Octet();
            for (auto &octet : result.validityOrDischarge) octet = in.Octet();
            // TP-ST; TP-PI and what may follow it are of no use to a receiver here.
            result.status = in.Octet();
            return;
        case Mti::Reserved:
            break;
    }

    result.userDataLength = in.Octet();
    ReadUserData(in, result);
}

void FillSmsRecord(const SmsPdu &pdu, SmsRecord &record) {
    CopyField(record.number, sizeof record.number, pdu.address);
    CopyField(record.text, sizeof record.text, pdu.text);
    record.type = pdu.firstOctet & 3;
    record.messageRef = pdu.messageRef;
    record.status = pdu.status;
}

void FillSubmitPdu(SmsPdu &pdu, const char *number, int32_t report, int32_t validity,
                   const char *text) {
    pdu = SmsPdu{};
    if (number == nullptr) number = "";
    if (text == nullptr) text = "";

    // TP-MTI SMS-SUBMIT, TP-VPF relative, TP-SRR on request.
    pdu.firstOctet = static_cast<uint8_t>(0x11 | ((report & 1) << 5));

    // A number written with a leading "+" is international: its digits go with type 0x91,
    // the "+" itself is no digit (sent as one, it would reach another subscriber).
    const bool plus = number[0] == '+';
    if (plus) ++number;
    const size_t numberLength = BoundedLength(number, kMaxAddressChars);
    CopyField(pdu.address, sizeof pdu.address, number);
    pdu.addressLength = static_cast<uint8_t>(numberLength);
    // So is a Russian number written as 7 and ten digits; everything else goes with type 0x81:
    // an unknown type of number in the ISDN plan (bit 7 of a type-of-address octet is always
    // set: a strict service centre refuses an octet without it).
    pdu.addressType = plus || (numberLength == 11 && number[0] == '7') ? 0x91 : 0x81;

    // The alphabet is chosen over the whole text, also the part that is cut off below.
    const bool gsm7 = SendsAsGsm7(text);
    pdu.codingScheme = gsm7 ? 0x00 : 0x08;
    pdu.validityOrDischarge[0] = RelativeValidity(validity);

    const size_t chars = BoundedLength(text, gsm7 ? kMaxTextChars : kMaxUcs2Chars);
    CopyField(pdu.text, chars + 1, text);
    pdu.userDataLength = static_cast<uint8_t>(gsm7 ? chars : chars * 2);
}

SubmitPlan PlanSubmit(const char *text) {
    if (text == nullptr) text = "";
    SubmitPlan plan{};
    plan.chars = BoundedLength(text, kMaxLongTextChars + 1);
    // Past the longest 7-bit text nothing goes, whatever the alphabet; below it, the text's
    // terminator is within reach, so the alphabet's check reads no further than counted.
    if (plan.chars > kMaxLongTextChars) return plan;
    plan.ucs2 = !SendsAsGsm7(text);
    const size_t single = plan.ucs2 ? kMaxUcs2Chars : kMaxTextChars;
    if (plan.chars <= single) {
        plan.parts = 1;
        plan.perPart = single;
        return plan;
    }
    plan.perPart = plan.ucs2 ? kUcs2PartChars : kGsm7PartChars;
    const size_t parts = (plan.chars + plan.perPart - 1) / plan.perPart;
    if (parts <= static_cast<size_t>(kMaxSubmitParts)) plan.parts = static_cast<int>(parts);
    return plan;
}

bool FillSubmitPart(SmsPdu &pdu, const char *number, int32_t report, int32_t validity,
                    const char *text, uint8_t reference, int part) {
    if (text == nullptr) text = "";
    const SubmitPlan plan = PlanSubmit(text);
    if (part < 1 || part > plan.parts) return false;
    if (plan.parts == 1) {
        FillSubmitPdu(pdu, number, report, validity, text);
        return true;
    }
    // Every field a single message has, filled the same way, with an empty text for now.
    FillSubmitPdu(pdu, number, report, validity, "");
    pdu.firstOctet = static_cast<uint8_t>(pdu.firstOctet | kUdhi);
    pdu.codingScheme = plan.ucs2 ? 0x08 : 0x00;
    pdu.referenceBits = 8;
    pdu.reference = reference;
    pdu.parts = static_cast<uint8_t>(plan.parts);
    pdu.part = static_cast<uint8_t>(part);
    const size_t start = static_cast<size_t>(part - 1) * plan.perPart;
    const size_t chars = std::min(plan.perPart, plan.chars - start);
    CopyField(pdu.text, chars + 1, text + start);
    // TP-UDL counts the header: in septets for 7-bit text, the fill bits included.
    const unsigned header = HeaderOctets(pdu.referenceBits);
    pdu.userDataLength =
        static_cast<uint8_t>(plan.ucs2 ? header + chars * 2 : (header * 8 + 6) / 7 + chars);
    return true;
}

void FillPartInfo(const SmsPdu &pdu, SmsPartInfo &info) {
    const bool part = pdu.referenceBits != 0;
    info.reference = part ? pdu.reference : 0;
    info.parts = part ? pdu.parts : 0;
    info.part = part ? pdu.part : 0;
}

void EncodePdu(const SmsPdu &pdu, char (&out)[kPduTextSize]) {
    HexWriter writer(out);
    const bool header = pdu.referenceBits != 0;
    // No service-centre address: the phone adds the one it has stored.
    writer.Octet(0);
    writer.Octet(header ? static_cast<uint8_t>(pdu.firstOctet | kUdhi) : pdu.firstOctet);
    writer.Octet(pdu.messageRef);
    writer.Octet(pdu.addressLength);
    writer.Octet(pdu.addressType);
    WriteDigits(writer, pdu.address);
    writer.Octet(pdu.protocolId);
    writer.Octet(pdu.codingScheme);
    writer.Octet(pdu.validityOrDischarge[0]);
    writer.Octet(pdu.userDataLength);
    if (header) WriteHeader(writer, pdu);
    switch (AlphabetOf(pdu.codingScheme)) {
        case Alphabet::Gsm7:
            WriteSeptets(writer, pdu.text, header ? FillBits(HeaderOctets(pdu.referenceBits)) : 0);
            break;
        case Alphabet::Ucs2:
            WriteUcs2(writer, pdu.text);
            break;
        case Alphabet::Data8:
            WriteData8(writer, pdu.text);
            break;
    }
    writer.Terminate();
}

}  // namespace tarvo
