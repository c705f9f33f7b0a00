#include "sim_pdu.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace tarvo::sim::pdu {
namespace {

// The GSM 7-bit default alphabet (TS 23.038 6.2.1), code -> Unicode. 0x1B is the escape to the
// extension table and has no character of its own.
constexpr std::array<char32_t, 128> kDefaultAlphabet{
    U'@',      U'\u00A3', U'$',      U'\u00A5', U'\u00E8', U'\u00E9', U'\u00F9', U'\u00EC',
    U'\u00F2', U'\u00C7', U'\n',     U'\u00D8', U'\u00F8', U'\r',     U'\u00C5', U'\u00E5',
    U'\u0394', U'_',      U'\u03A6', U'\u0393', U'\u039B', U'\u03A9', U'\u03A0', U'\u03A8',
    U'\u03A3', U'\u0398', U'\u039E', 0,         U'\u00C6', U'\u00E6', U'\u00DF', U'\u00C9',
    U' ',      U'!',      U'"',      U'#',      U'\u00A4', U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'\u00A1', U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'\u00C4', U'\u00D6', U'\u00D1', U'\u00DC', U'\u00A7',
    U'\u00BF', U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'\u00E4', U'\u00F6', U'\u00F1', U'\u00FC', U'\u00E0',
};

constexpr uint8_t kEscape = 0x1B;

struct Extension {
    uint8_t code;
    char32_t character;
};
// The extension table (TS 23.038 6.2.1.1), reached through the escape code.
constexpr std::array kExtension{
    Extension{0x0A, U'\f'},     Extension{0x14, U'^'},  Extension{0x28, U'{'},
    Extension{0x29, U'}'},      Extension{0x2F, U'\\'}, Extension{0x3C, U'['},
    Extension{0x3D, U'~'},      Extension{0x3E, U']'},  Extension{0x40, U'|'},
    Extension{0x65, U'\u20AC'},
};

constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxOctets = 140;
constexpr size_t kMaxDigits = 20;

std::optional<uint8_t> defaultCode(char32_t c) {
    for (size_t code = 0; code < kDefaultAlphabet.size(); ++code) {
        if (code != kEscape && kDefaultAlphabet[code] == c) return static_cast<uint8_t>(code);
    }
    return std::nullopt;
}

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

uint8_t swappedBcd(int value) {
    return static_cast<uint8_t>(((value % 10) << 4) | (value / 10 % 10));
}

void appendTimestamp(std::vector<uint8_t> &out, const Timestamp &t) {
    out.push_back(swappedBcd(t.year % 100));
    out.push_back(swappedBcd(t.month));
    out.push_back(swappedBcd(t.day));
    out.push_back(swappedBcd(t.hour));
    out.push_back(swappedBcd(t.minute));
    out.push_back(swappedBcd(t.second));
    // The sign of the zone rides in bit 3, the top bit of the tens digit.
    const int quarters = std::abs(t.quarterHours);
    out.push_back(static_cast<uint8_t>(swappedBcd(quarters) | (t.quarterHours < 0 ? 0x08 : 0)));
}

void appendAddress(std::vector<uint8_t> &out, const Address &address) {
    out.push_back(address.length);
    out.push_back(address.type);
    out.insert(out.end(), address.octets.begin(), address.octets.end());
}

void appendServiceCentre(std::vector<uint8_t> &out, const std::string &number) {
    if (number.empty()) {
        out.push_back(0);
        return;
    }
    Address address = encodeAddress(number);
    out.push_back(static_cast<uint8_t>(address.octets.size() + 1));  // counts octets, not digits
    out.push_back(address.type);
    out.insert(out.end(), address.octets.begin(), address.octets.end());
}

// Packs septets as TS 23.038 6.1.2.1.1 does: septet i takes bits 7i..7i+6 of a stream that
// fills each octet from its least significant bit.
std::vector<uint8_t> packSeptets(const std::vector<uint8_t> &septets) {
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        const size_t bit = i * 7;
        const size_t index = bit / 8;
        const unsigned shift = bit % 8;
        out[index] = static_cast<uint8_t>(out[index] | (septets[i] << shift));
        if (shift > 1) out[index + 1] = static_cast<uint8_t>(septets[i] >> (8 - shift));
    }
    return out;
}

uint8_t septetAt(const std::vector<uint8_t> &data, size_t begin, size_t index) {
    const size_t bit = index * 7;
    const size_t at = begin + bit / 8;
    const unsigned shift = bit % 8;
    unsigned value = data[at] >> shift;
    if (shift > 1) value |= static_cast<unsigned>(data[at + 1]) << (8 - shift);
    return static_cast<uint8_t>(value & 0x7F);
}

// Appends TP-DCS, then TP-SCTS when given, then TP-UDL and TP-UD for the text.
void appendUserData(std::vector<uint8_t> &out, std::string_view utf8, const Timestamp *time) {
    const std::u32string text = decodeUtf8(utf8);
    if (inDefaultAlphabet(utf8)) {
        std::vector<uint8_t> septets;
        for (char32_t c : text) {
            if (septets.size() == kMaxSeptets) break;
            septets.push_back(*defaultCode(c));
        }
        out.push_back(0x00);
        if (time) appendTimestamp(out, *time);
        out.push_back(static_cast<uint8_t>(septets.size()));
        std::vector<uint8_t> packed = packSeptets(septets);
        out.insert(out.end(), packed.begin(), packed.end());
        return;
    }
    std::vector<uint8_t> units;  // UTF-16BE; a pair of surrogates is never cut apart
    for (char32_t c : text) {
        const size_t need = c >= 0x10000 ? 4 : 2;
        if (units.size() + need > kMaxOctets) break;
        auto put = [&](uint32_t unit) {
            units.push_back(static_cast<uint8_t>(unit >> 8));
            units.push_back(static_cast<uint8_t>(unit & 0xFF));
        };
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    out.push_back(0x08);
    if (time) appendTimestamp(out, *time);
    out.push_back(static_cast<uint8_t>(units.size()));
    out.insert(out.end(), units.begin(), units.end());
}

class Reader {
  public:
    explicit Reader(const std::vector<uint8_t> &data) : data_(data) {}
    bool has(size_t count) const { return data_.size() - pos_ >= count; }
    uint8_t octet() { return data_[pos_++]; }
    std::vector<uint8_t> octets(size_t count) {
        std::vector<uint8_t> out(data_.begin() + static_cast<long>(pos_),
                                 data_.begin() + static_cast<long>(pos_ + count));
        pos_ += count;
        return out;
    }
    size_t position() const { return pos_; }
    size_t left() const { return data_.size() - pos_; }

  private:
    const std::vector<uint8_t> &data_;
    size_t pos_ = 0;
};

std::optional<Alphabet> alphabetOf(uint8_t dcs) {
    switch (dcs >> 4) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x3:  // general data coding, bit 5: compressed
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:  // the same, marked for automatic deletion
            if (dcs & 0x20) return std::nullopt;
            if (((dcs >> 2) & 3) == 0) return Alphabet::Default7Bit;
            if (((dcs >> 2) & 3) == 1) return Alphabet::Data8Bit;
            if (((dcs >> 2) & 3) == 2) return Alphabet::Ucs2;
            return std::nullopt;
        case 0xC:
        case 0xD:  // message waiting indication, default alphabet
            return Alphabet::Default7Bit;
        case 0xE:  // message waiting indication, UCS2
            return Alphabet::Ucs2;
        case 0xF:  // data coding / message class
            return (dcs & 0x04) ? Alphabet::Data8Bit : Alphabet::Default7Bit;
    }
    return std::nullopt;  // 0x8..0xB: reserved coding groups
}

std::string digitsOf(const std::vector<uint8_t> &octets, size_t count) {
    static constexpr char kDigits[] = "0123456789*#abc";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t octet = octets[i / 2];
        const unsigned nibble = (i % 2 == 0) ? (octet & 0x0F) : (octet >> 4);
        out.push_back(nibble < 15 ? kDigits[nibble] : '?');
    }
    return out;
}

std::optional<Submit> failWith(std::string *error, const char *reason) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        char32_t c;
        if (lead < 0x80) {
            extra = 0;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= extra && i + k < text.size(); ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) break;
            c = (c << 6) | (next & 0x3F);
        }
        if (k <= extra) {
            out.push_back(U'\uFFFD');
            i += k;
            continue;
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

Address encodeAddress(std::string_view number) {
    Address address;
    if (!number.empty() && number.front() == '+') {
        address.type = 0x91;
        number.remove_prefix(1);
    }
    if (number.size() > kMaxDigits) throw std::invalid_argument("number longer than 20 digits");
    std::vector<unsigned> nibbles;
    for (char c : number) {
        unsigned value;
        if (c >= '0' && c <= '9') {
            value = static_cast<unsigned>(c - '0');
        } else if (c == '*') {
            value = 10;
        } else if (c == '#') {
            value = 11;
        } else if (c >= 'a' && c <= 'c') {
            value = static_cast<unsigned>(c - 'a') + 12;
        } else {
            throw std::invalid_argument("not a phone number: " + std::string(number));
        }
        nibbles.push_back(value);
    }
    address.length = static_cast<uint8_t>(nibbles.size());
    address.digits = std::string(number);
    for (size_t i = 0; i < nibbles.size(); i += 2) {
        const unsigned high = i + 1 < nibbles.size() ? nibbles[i + 1] : 0xF;
        address.octets.push_back(static_cast<uint8_t>(nibbles[i] | (high << 4)));
    }
    return address;
}

Timestamp timestampOf(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    Timestamp t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.quarterHours = static_cast<int>(local.tm_gmtoff / 900);
    return t;
}

bool inDefaultAlphabet(std::string_view utf8) {
    for (char32_t c : decodeUtf8(utf8)) {
        if (!defaultCode(c)) return false;
    }
    return true;
}

std::string encodeDeliver(const Deliver &deliver) {
    std::vector<uint8_t> out;
    appendServiceCentre(out, deliver.serviceCentre);
    out.push_back(0x04);  // TP-MTI 00 SMS-DELIVER, TP-MMS 1: no more messages waiting
    appendAddress(out, encodeAddress(deliver.from));
    out.push_back(0x00);  // TP-PID: plain short message
    appendUserData(out, deliver.text, &deliver.time);
    return toHex(out);
}

std::string encodeStatusReport(const StatusReport &report) {
    std::vector<uint8_t> out;
    appendServiceCentre(out, report.serviceCentre);
    out.push_back(0x06);  // TP-MTI 10 SMS-STATUS-REPORT, TP-MMS 1
    out.push_back(report.reference);
    appendAddress(out, report.recipient);
    appendTimestamp(out, report.submitted);
    appendTimestamp(out, report.discharged);
    out.push_back(report.status);
    return toHex(out);
}

std::optional<Submit> parseSubmit(std::string_view hex, std::string *error) {
    std::optional<std::vector<uint8_t>> data = fromHex(hex);
    if (!data) return failWith(error, "not hexadecimal text");
    Reader in(*data);
    Submit submit;

    if (!in.has(1)) return failWith(error, "empty");
    submit.serviceCentreLength = in.octet();
    if (!in.has(submit.serviceCentreLength)) return failWith(error, "service centre cut short");
    in.octets(submit.serviceCentreLength);
    submit.tpduOctets = in.left();

    if (!in.has(3)) return failWith(error, "TPDU cut short");
    submit.firstOctet = in.octet();
    if ((submit.firstOctet & 3) != 1) return failWith(error, "not an SMS-SUBMIT");
    submit.reference = in.octet();
    submit.destination.length = in.octet();
    if (submit.destination.length > kMaxDigits) return failWith(error, "destination too long");
    if (!in.has(1u + (submit.destination.length + 1u) / 2)) {
        return failWith(error, "destination cut short");
    }
    submit.destination.type = in.octet();
    submit.destination.octets = in.octets((submit.destination.length + 1u) / 2);
    submit.destination.digits = digitsOf(submit.destination.octets, submit.destination.length);

    if (!in.has(2)) return failWith(error, "TP-PID or TP-DCS missing");
    submit.protocolId = in.octet();
    submit.codingScheme = in.octet();
    std::optional<Alphabet> alphabet = alphabetOf(submit.codingScheme);
    if (!alphabet) return failWith(error, "unsupported TP-DCS");
    submit.alphabet = *alphabet;

    const int vpf = submit.validityPeriodFormat();
    const size_t vpOctets = vpf == 0 ? 0 : vpf == 2 ? 1 : 7;
    if (!in.has(vpOctets + 1)) return failWith(error, "TP-VP or TP-UDL missing");
    submit.validity = in.octets(vpOctets);
    submit.userDataLength = in.octet();

    const bool septets = submit.alphabet == Alphabet::Default7Bit;
    if (submit.userDataLength > (septets ? kMaxSeptets : kMaxOctets)) {
        return failWith(error, "TP-UDL too large");
    }
    const size_t udOctets = septets ? (submit.userDataLength * 7u + 7u) / 8 : submit.userDataLength;
    if (!in.has(udOctets)) return failWith(error, "user data shorter than TP-UDL");
    const size_t udBegin = in.position();
    std::vector<uint8_t> ud = in.octets(udOctets);
    submit.trailingOctets = in.left();

    size_t headerOctets = 0;  // header with its length octet
    if (submit.firstOctet & 0x40) {
        if (ud.empty() || ud[0] + 1u > ud.size()) return failWith(error, "bad user-data header");
        headerOctets = ud[0] + 1u;
        submit.header.assign(ud.begin() + 1, ud.begin() + static_cast<long>(headerOctets));
    }

    switch (submit.alphabet) {
        case Alphabet::Default7Bit: {
            // The text starts at the first septet boundary after the header.
            const size_t first = (headerOctets * 8 + 6) / 7;
            bool escaped = false;
            for (size_t i = first; i < submit.userDataLength; ++i) {
                const uint8_t code = septetAt(*data, udBegin, i);
                if (escaped) {
                    escaped = false;
                    char32_t c = kDefaultAlphabet[code];  // unknown: the basic character
                    for (const Extension &e : kExtension) {
                        if (e.code == code) c = e.character;
                    }
                    appendUtf8(submit.text, c);
                } else if (code == kEscape) {
                    escaped = true;
                } else {
                    appendUtf8(submit.text, kDefaultAlphabet[code]);
                }
            }
            break;
        }
        case Alphabet::Data8Bit:
            for (size_t i = headerOctets; i < ud.size(); ++i) appendUtf8(submit.text, ud[i]);
            break;
        case Alphabet::Ucs2: {
            if ((ud.size() - headerOctets) % 2 != 0) return failWith(error, "odd UCS2 length");
            for (size_t i = headerOctets; i < ud.size(); i += 2) {
                char32_t unit = static_cast<char32_t>(ud[i] << 8 | ud[i + 1]);
                if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < ud.size()) {
                    const char32_t low = static_cast<char32_t>(ud[i + 2] << 8 | ud[i + 3]);
                    if (low >= 0xDC00 && low < 0xE000) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        i += 2;
                    }
                }
                if (unit >= 0xD800 && unit < 0xE000) unit = U'\uFFFD';
                appendUtf8(submit.text, unit);
            }
            break;
        }
    }
    return submit;
}

std::string toHex(const std::vector<uint8_t> &octets) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(octets.size() * 2);
    for (uint8_t o : octets) {
        out.push_back(kHex[o >> 4]);
        out.push_back(kHex[o & 0x0F]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<uint8_t> out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

}  // namespace tarvo::sim::pdu
