/*
 * Builds SMS PDUs as hexadecimal text and reads them back. For a delivered message the text is
 * turned into 7-bit codes or UTF-16 units, cut into ranges that fit, written field by field into
 * octets and then into hex. Reading runs the other way: the hex becomes octets, a cursor takes the
 * fields in their order, and the user data is unpacked to UTF-8 last, since its alphabet and
 * length come from fields before it. Encoding throws on an unusable phone number, while parsing
 * returns nullopt with a reason. The functions share nothing but constant tables.
 */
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

// Its slot in kDefaultAlphabet holds 0, so defaultCode() skips it; otherwise U+0000 would be coded
// as an escape.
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

// The two limits are the same room counted twice: 160 septets of 7 bits are 1120 bits, or 140
// octets.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxOctets = 140;
constexpr size_t kMaxDigits = 20;

// Looks only in the basic table. Characters of the extension table, such as '[' or the euro sign,
// count as missing, and codeText() then sends the whole text as UTF-16.
std::optional<uint8_t> defaultCode(char32_t c) {
    for (size_t code = 0; code < kDefaultAlphabet.size(); ++code) {
        if (code != kEscape && kDefaultAlphabet[code] == c) return static_cast<uint8_t>(code);
    }
    return std::nullopt;
}

// U+20AC takes the three-octet branch and becomes E2 82 AC. Surrogates are not checked for here;
// readUserData() replaces unpaired ones before calling.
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

// Puts the units in the high half and the tens in the low half: 25 becomes 0x52. Anything above
// the tens is dropped.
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
    // Counts digits, not octets: 11 digits are announced as 11 though they take 6 octets.
    out.push_back(address.length);
    out.push_back(address.type);
    out.insert(out.end(), address.octets.begin(), address.octets.end());
}

void appendServiceCentre(std::vector<uint8_t> &out, const std::string &number) {
    if (number.empty()) {
        // A length of 0 stands for no service centre, and neither type nor digits follow it.
        out.push_back(0);
        return;
    }
    Address address = encodeAddress(number);
    // The type octet counts too: 11 digits in 6 octets give 7.
    out.push_back(static_cast<uint8_t>(address.octets.size() + 1));  // counts octets, not digits
    out.push_back(address.type);
    out.insert(out.end(), address.octets.begin(), address.octets.end());
}

// The text as it goes on the air: 7-bit codes, one per character, or UTF-16 units, one or two
// per character.
struct Coded {
    bool septets = true;
    std::vector<uint16_t> values;
    // Lets splitCoded() cut between characters only; a surrogate pair has one start for its two
    // values.
    std::vector<size_t> starts;  // where each character starts in values
};

Coded codeText(std::string_view utf8) {
    Coded coded;
    // One alphabet serves the whole text, so a single character outside the basic table moves all
    // of it to UTF-16, which leaves room for 70 units instead of 160 codes.
    coded.septets = inDefaultAlphabet(utf8);
    for (char32_t c : decodeUtf8(utf8)) {
        coded.starts.push_back(coded.values.size());
        if (coded.septets) {
            // The optional is always filled here: inDefaultAlphabet() has already found a code for
            // each of these same characters.
            coded.values.push_back(*defaultCode(c));
        } else if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
            coded.values.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            coded.values.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            coded.values.push_back(static_cast<uint16_t>(c));
        }
    }
    return coded;
}

// Ranges of values of at most `capacity` each, no character cut apart, at most `limit` of
// them; whatever is left after the last is dropped.
std::vector<std::pair<size_t, size_t>> splitCoded(const Coded &coded, size_t capacity,
                                                  size_t limit) {
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t begin = 0;
    size_t next = 0;  // the next character
    while (begin < coded.values.size() && ranges.size() < limit) {
        size_t end = begin;
        while (next < coded.starts.size()) {
            // Where the next character ends, which is where the one after it starts, or the end of
            // the text.
            const size_t after =
                next + 1 < coded.starts.size() ? coded.starts[next + 1] : coded.values.size();
            // With a capacity of 67 and a surrogate pair at values 66 and 67, the pair would end
            // at 68, so this range stops at 66 and the next one begins with the pair.
            if (after - begin > capacity) break;
            end = after;
            ++next;
        }
        if (end == begin) break;  // a character wider than a part: never with these sizes
        ranges.emplace_back(begin, end);
        begin = end;
    }
    return ranges;
}

// TP-UDL and TP-UD: the user-data header when given (its elements, without the length octet),
// then the values from..to. 7-bit text starts at the first septet boundary after the header,
// septet i of the text taking bits 7i..7i+6 from there of a stream that fills each octet from
// its least significant bit (TS 23.038 6.1.2.1.1).
void appendUserData(std::vector<uint8_t> &out, const Coded &coded, size_t from, size_t to,
                    const std::vector<uint8_t> &header) {
    std::vector<uint8_t> data;
    if (!header.empty()) {
        // The length octet does not count itself, but it does take up room in the user data.
        data.push_back(static_cast<uint8_t>(header.size()));
        data.insert(data.end(), header.begin(), header.end());
    }
    const size_t count = to - from;
    if (coded.septets) {
        // The octets so far, rounded up to whole septets: a header of 6 octets is 48 bits, so 7
        // septets are skipped and the text starts at bit 49. Without a header this is 0.
        const size_t skip = (data.size() * 8 + 6) / 7;
        const size_t length = skip + count;
        // Rounded up to whole octets, 160 septets giving 140. The zeros matter, as the loop ORs
        // bits in and leaves any spare bits at the end untouched.
        data.resize((length * 7 + 7) / 8, 0);
        for (size_t i = 0; i < count; ++i) {
            const size_t bit = (skip + i) * 7;
            const size_t index = bit / 8;
            const unsigned shift = bit % 8;
            const unsigned code = coded.values[from + i];
            // The low bits of this octet may already hold the end of the septet before, hence the
            // OR; the cast drops the bits that spill over.
            data[index] = static_cast<uint8_t>(data[index] | (code << shift));
            // At shift 0 or 1 the seven bits fit in one octet. The second septet starts at bit 7,
            // so it leaves one bit here and puts its other six, code >> 1, into the next octet.
            if (shift > 1) data[index + 1] = static_cast<uint8_t>(code >> (8 - shift));
        }
        // For 7-bit text the length counts septets, those covered by the header and its fill bits
        // included; in the other branch it counts octets.
        out.push_back(static_cast<uint8_t>(length));
    } else {
        for (size_t i = from; i < to; ++i) {
            // The high octet goes first, as readUserData() expects when it joins them.
            data.push_back(static_cast<uint8_t>(coded.values[i] >> 8));
            data.push_back(static_cast<uint8_t>(coded.values[i] & 0xFF));
        }
        out.push_back(static_cast<uint8_t>(data.size()));
    }
    out.insert(out.end(), data.begin(), data.end());
}

// The reverse of the packing in appendUserData(). index counts septets from begin, the octet where
// the user data starts, so header septets count as well. The caller makes sure that the octets are
// there.
uint8_t septetAt(const std::vector<uint8_t> &data, size_t begin, size_t index) {
    const size_t bit = index * 7;
    const size_t at = begin + bit / 8;
    const unsigned shift = bit % 8;
    unsigned value = data[at] >> shift;
    // The next octet is touched only when the septet really runs into it, so a last septet that
    // ends its octet does not read past the data.
    if (shift > 1) value |= static_cast<unsigned>(data[at + 1]) << (8 - shift);
    return static_cast<uint8_t>(value & 0x7F);
}

// A cursor over the octets of a PDU. octet() and octets() do not check the bounds, so has() must
// be asked first. It keeps a reference, and the vector must outlive it.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t> &data) : data_(data) {}
    // Compares with what is left and not with pos_ + count, which could overflow. pos_ stays
    // within the size as long as callers check first.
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
    // The upper four bits pick the coding group, and each group places its alphabet in different
    // bits.
    switch (dcs >> 4) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x3:  // general data coding, bit 5: compressed
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:  // the same, marked for automatic deletion
            // Compressed text is not unpacked here, so it is turned down as unsupported.
            if (dcs & 0x20) return std::nullopt;
            if (((dcs >> 2) & 3) == 0) return Alphabet::Default7Bit;
            if (((dcs >> 2) & 3) == 1) return Alphabet::Data8Bit;
            // 0x08, which deliverPdu() writes for UTF-16 text, ends up here: bits 2 and 3 hold 2.
            if (((dcs >> 2) & 3) == 2) return Alphabet::Ucs2;
            return std::nullopt;
        case 0xC:
        case 0xD:  // message waiting indication, default alphabet
            return Alphabet::Default7Bit;
        case 0xE:  // message waiting indication, UCS2
            return Alphabet::Ucs2;
        case 0xF:  // data coding / message class
            // In this group bit 2 alone decides: 0xF5 is 8-bit data, 0xF1 the default alphabet.
            return (dcs & 0x04) ? Alphabet::Data8Bit : Alphabet::Default7Bit;
    }
    return std::nullopt;  // 0x8..0xB: reserved coding groups
}

// The low half of an octet holds the earlier digit: 0x21 0xF3 with a count of 3 gives "123". The
// filler in the last high half lies beyond an odd count and is not read. octets must hold at least
// (count + 1) / 2 entries.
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

// Returns nullopt itself, so a parser can set the reason and leave in one statement. error may be
// null when the caller does not want the reason.
std::nullopt_t failWith(std::string *error, const char *reason) {
    if (error) *error = reason;
    return std::nullopt;
}

// An address field: its length in digits, its type and its octets of digits. false when it
// has more digits than an address may, or fewer octets follow than it says.
bool readAddress(Reader &in, Address &address) {
    // Read without a check: both parsers make sure of this octet with has(3) before they call.
    address.length = in.octet();
    // The octet for the type comes on top of the digits: 11 digits need 1 + 6 = 7 more octets.
    // Checking the digit limit first keeps a wild length from being used at all.
    if (address.length > kMaxDigits || !in.has(1u + (address.length + 1u) / 2)) return false;
    address.type = in.octet();
    address.octets = in.octets((address.length + 1u) / 2);
    address.digits = digitsOf(address.octets, address.length);
    return true;
}

// TP-UD after TP-UDL (already in out), the last field of the TPDU: the header, when
// TP-UDHI says there is one, and the text after it. Returns what does not add up, or nullptr.
const char *readUserData(Reader &in, const std::vector<uint8_t> &data, uint8_t firstOctet,
                         Alphabet alphabet, UserData &out) {
    const bool septets = alphabet == Alphabet::Default7Bit;
    // The length counts septets in one alphabet and octets in the others, so the limit has to
    // follow the alphabet.
    if (out.userDataLength > (septets ? kMaxSeptets : kMaxOctets)) {
        return "TP-UDL too large";
    }
    // Septets rounded up to whole octets: 10 septets are 70 bits and take 9 octets.
    const size_t udOctets = septets ? (out.userDataLength * 7u + 7u) / 8 : out.userDataLength;
    if (!in.has(udOctets)) return "user data shorter than TP-UDL";
    // Noted before the octets are taken, because septetAt() works on the whole PDU and not on the
    // copy in ud.
    const size_t udBegin = in.position();
    std::vector<uint8_t> ud = in.octets(udOctets);
    // Octets after the user data are not an error here; they are counted for the caller to judge.
    out.trailingOctets = in.left();

    size_t headerOctets = 0;  // header with its length octet
    // Bit 6 is TP-UDHI.
    if (firstOctet & 0x40) {
        // Turns down a header that claims more octets than the user data has; without this the
        // assign below would read past the end.
        if (ud.empty() || ud[0] + 1u > ud.size()) return "bad user-data header";
        headerOctets = ud[0] + 1u;
        out.header.assign(ud.begin() + 1, ud.begin() + static_cast<long>(headerOctets));
        out.concatenation = concatenationOf(out.header);
    }

    switch (alphabet) {
        case Alphabet::Default7Bit: {
            // The text starts at the first septet boundary after the header.
            const size_t first = (headerOctets * 8 + 6) / 7;
            bool escaped = false;
            // Starts after the header's septets, which count in userDataLength too. When the
            // header fills the whole length the loop does not run and the text stays empty.
            for (size_t i = first; i < out.userDataLength; ++i) {
                const uint8_t code = septetAt(data, udBegin, i);
                if (escaped) {
                    escaped = false;
                    char32_t c = kDefaultAlphabet[code];  // unknown: the basic character
                    for (const Extension &e : kExtension) {
                        if (e.code == code) c = e.character;
                    }
                    appendUtf8(out.text, c);
                } else if (code == kEscape) {
                    // The escape adds no character of its own: it and the next code together give
                    // one. As the last septet it adds nothing.
                    escaped = true;
                } else {
                    appendUtf8(out.text, kDefaultAlphabet[code]);
                }
            }
            break;
        }
        case Alphabet::Data8Bit:
            // Each octet is taken as the code point of the same number, so 0xE9 appears in the
            // text as U+00E9.
            for (size_t i = headerOctets; i < ud.size(); ++i) appendUtf8(out.text, ud[i]);
            break;
        case Alphabet::Ucs2: {
            // Also what makes ud[i + 1] in the loop certain to exist.
            if ((ud.size() - headerOctets) % 2 != 0) return "odd UCS2 length";
            for (size_t i = headerOctets; i < ud.size(); i += 2) {
                char32_t unit = static_cast<char32_t>(ud[i] << 8 | ud[i + 1]);
                // A high half is joined only with a low half right behind it: D83D DE00 becomes
                // U+1F600. The size check keeps a high half at the very end from reading on.
                if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < ud.size()) {
                    const char32_t low = static_cast<char32_t>(ud[i + 2] << 8 | ud[i + 3]);
                    if (low >= 0xDC00 && low < 0xE000) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        // Steps over the low half; the loop's own step covers the high one.
                        i += 2;
                    }
                }
                // Catches what was not joined above, a lone high or low half, which UTF-8 has no
                // valid form for.
                if (unit >= 0xD800 && unit < 0xE000) unit = U'\uFFFD';
                appendUtf8(out.text, unit);
            }
            break;
        }
    }
    return nullptr;
}

}  // namespace

// Does not fail: an octet that cannot start a character, or a sequence that breaks off, gives one
// U+FFFD and reading goes on after it.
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
        // k is the number of octets that did belong together. For E2 82 41 it is 2, so those two
        // become one U+FFFD and 41 is read afresh as 'A'.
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

// Turns a phone number into the semi-octets of an address: "+12345" gives type 0x91, length 5 and
// the octets 21 43 F5. An empty number gives length 0 and no octets; other characters throw.
Address encodeAddress(std::string_view number) {
    Address address;
    if (!number.empty() && number.front() == '+') {
        address.type = 0x91;
        number.remove_prefix(1);
    }
    // Checked after the '+' is gone, so a full 20 digits may follow it.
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
        // An odd count leaves the last high half without a digit; it is filled with 0xF, which
        // stands for none.
        const unsigned high = i + 1 < nibbles.size() ? nibbles[i + 1] : 0xF;
        address.octets.push_back(static_cast<uint8_t>(nibbles[i] | (high << 4)));
    }
    return address;
}

// Takes the time in the zone of the machine, so the fields and quarterHours belong together and
// depend on its settings.
Timestamp timestampOf(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    Timestamp t;
    // struct tm counts years from 1900 and months from 0.
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    // Seconds east of UTC in units of 15 minutes: 3600 gives 4, -18000 gives -20.
    t.quarterHours = static_cast<int>(local.tm_gmtoff / 900);
    return t;
}

// True for an empty text, which is therefore sent as 7-bit. Malformed UTF-8 makes it false, as the
// U+FFFD it decodes to is not in the table.
bool inDefaultAlphabet(std::string_view utf8) {
    for (char32_t c : decodeUtf8(utf8)) {
        if (!defaultCode(c)) return false;
    }
    return true;
}

namespace {

// The header of a part gives the number of parts and the part's own number one octet each.
constexpr size_t kMaxParts = 255;

// One SMS-DELIVER with the values from..to of the text and the header when given.
std::string deliverPdu(const Deliver &deliver, const Coded &coded, size_t from, size_t to,
                       const std::vector<uint8_t> &header) {
    std::vector<uint8_t> out;
    appendServiceCentre(out, deliver.serviceCentre);
    // TP-MTI 00 SMS-DELIVER, TP-MMS 1: no more messages waiting; TP-UDHI with a header.
    out.push_back(header.empty() ? 0x04 : 0x44);
    appendAddress(out, encodeAddress(deliver.from));
    out.push_back(0x00);  // TP-PID: plain short message
    // Must agree with the choice codeText() made, since a reader uses it to tell septets from
    // UTF-16 and to interpret the length after it.
    out.push_back(coded.septets ? 0x00 : 0x08);
    appendTimestamp(out, deliver.time);
    appendUserData(out, coded, from, to, header);
    return toHex(out);
}

}  // namespace

// Always gives a single PDU: text beyond 160 codes or 70 units is dropped. Longer texts need
// encodeDeliverParts().
std::string encodeDeliver(const Deliver &deliver) {
    const Coded coded = codeText(deliver.text);
    const auto ranges = splitCoded(coded, coded.septets ? kMaxSeptets : kMaxOctets / 2, 1);
    // An empty text has no range at all, yet still makes a message, with a user-data length of 0.
    if (ranges.empty()) return deliverPdu(deliver, coded, 0, 0, {});
    return deliverPdu(deliver, coded, ranges[0].first, ranges[0].second, {});
}

std::vector<std::string> encodeDeliverParts(const Deliver &deliver, int reference,
                                            bool sixteenBit) {
    const Coded coded = codeText(deliver.text);
    // A text that fits in one message goes out without a header, so reference and sixteenBit are
    // then not used.
    if (coded.values.size() <= (coded.septets ? kMaxSeptets : kMaxOctets / 2)) {
        return {encodeDeliver(deliver)};
    }
    // The header: its length octet and the element of 5 or 6 octets.
    const size_t headerOctets = sixteenBit ? 7 : 6;
    // With 6 header octets, 7 septets are lost and (1120 - 49) / 7 = 153 remain, or (140 - 6) / 2
    // = 67 units. With 7 octets it is 152 septets or 66 units. The header's share is rounded up to
    // septets exactly as appendUserData() does it.
    const size_t capacity = coded.septets ? (kMaxOctets * 8 - (headerOctets * 8 + 6) / 7 * 7) / 7
                                          : (kMaxOctets - headerOctets) / 2;
    const auto ranges = splitCoded(coded, capacity, kMaxParts);
    std::vector<std::string> parts;
    for (size_t i = 0; i < ranges.size(); ++i) {
        // The element's id and the length of its value: 0x00 with 3 octets, or 0x08 with 4 when
        // the reference is two octets wide.
        std::vector<uint8_t> header{sixteenBit ? uint8_t{0x08} : uint8_t{0x00},
                                    sixteenBit ? uint8_t{4} : uint8_t{3}};
        if (sixteenBit) header.push_back(static_cast<uint8_t>(reference >> 8));
        // The short form keeps only the low eight bits, so reference 300 is sent as 44.
        header.push_back(static_cast<uint8_t>(reference & 0xFF));
        header.push_back(static_cast<uint8_t>(ranges.size()));
        header.push_back(static_cast<uint8_t>(i + 1));
        parts.push_back(deliverPdu(deliver, coded, ranges[i].first, ranges[i].second, header));
    }
    return parts;
}

// Walks the header's elements, each an id, a length and a value, and passes over those it does not
// know. When several concatenation elements are present the last one decides.
std::optional<Concatenation> concatenationOf(const std::vector<uint8_t> &header) {
    std::optional<Concatenation> found;
    size_t at = 0;
    while (at < header.size()) {
        // An element that runs past the end spoils the whole header, even when a good
        // concatenation element came before it.
        if (header.size() - at < 2 || header[at + 1] > header.size() - at - 2) return std::nullopt;
        const uint8_t id = header[at];
        const size_t length = header[at + 1];
        const uint8_t *value = header.data() + at + 2;
        if (id == 0x00 || id == 0x08) {
            const bool wide = id == 0x08;
            if (length != (wide ? 4u : 3u)) {
                // A concatenation element of the wrong length also cancels an earlier valid one.
                found.reset();
            } else {
                Concatenation c;
                c.sixteenBit = wide;
                c.reference = wide ? (value[0] << 8 | value[1]) : value[0];
                // In both forms the last two octets are the number of parts and the number of this
                // part; only the reference before them differs in width.
                c.parts = value[length - 2];
                c.part = value[length - 1];
                found = c;
            }
        }
        at += 2 + length;
    }
    // Part numbers run from 1 to parts, so part 3 of 2, part 0 or a total of 0 gives no
    // concatenation.
    if (found && (found->parts == 0 || found->part == 0 || found->part > found->parts)) {
        return std::nullopt;
    }
    return found;
}

std::string encodeStatusReport(const StatusReport &report) {
    std::vector<uint8_t> out;
    appendServiceCentre(out, report.serviceCentre);
    out.push_back(0x06);  // TP-MTI 10 SMS-STATUS-REPORT, TP-MMS 1
    out.push_back(report.reference);
    // The recipient comes as a ready Address and is written unchanged, so the one parsed from a
    // submit can be handed straight back.
    appendAddress(out, report.recipient);
    appendTimestamp(out, report.submitted);
    appendTimestamp(out, report.discharged);
    out.push_back(report.status);
    return toHex(out);
}

// Checks with has() ahead of each group of reads, as Reader itself does not. On failure *error
// gets the reason and nothing of the half-read submit is returned.
std::optional<Submit> parseSubmit(std::string_view hex, std::string *error) {
    std::optional<std::vector<uint8_t>> data = fromHex(hex);
    if (!data) return failWith(error, "not hexadecimal text");
    Reader in(*data);
    Submit submit;

    if (!in.has(1)) return failWith(error, "empty");
    submit.serviceCentreLength = in.octet();
    if (!in.has(submit.serviceCentreLength)) return failWith(error, "service centre cut short");
    // Skips the service centre; only its length is kept.
    in.octets(submit.serviceCentreLength);
    // Taken right here because the TPDU's length leaves out the service centre and its length
    // octet.
    submit.tpduOctets = in.left();

    // Covers the first octet, the reference and the address length that readAddress() takes
    // without asking.
    if (!in.has(3)) return failWith(error, "TPDU cut short");
    submit.firstOctet = in.octet();
    if ((submit.firstOctet & 3) != 1) return failWith(error, "not an SMS-SUBMIT");
    submit.reference = in.octet();
    if (!readAddress(in, submit.destination)) {
        return failWith(error, "destination too long or cut short");
    }

    if (!in.has(2)) return failWith(error, "TP-PID or TP-DCS missing");
    submit.protocolId = in.octet();
    submit.codingScheme = in.octet();
    std::optional<Alphabet> alphabet = alphabetOf(submit.codingScheme);
    if (!alphabet) return failWith(error, "unsupported TP-DCS");
    submit.alphabet = *alphabet;

    const int vpf = submit.validityPeriodFormat();
    // Format 0 has no validity field, format 2 is one octet, and the other two take seven.
    const size_t vpOctets = vpf == 0 ? 0 : vpf == 2 ? 1 : 7;
    // One more than the validity period, for the TP-UDL octet read after it.
    if (!in.has(vpOctets + 1)) return failWith(error, "TP-VP or TP-UDL missing");
    submit.validity = in.octets(vpOctets);
    submit.userDataLength = in.octet();

    // submit is also the place where the result goes: readUserData() takes userDataLength from it
    // and fills in the text and the header.
    if (const char *reason = readUserData(in, *data, submit.firstOctet, submit.alphabet, submit)) {
        return failWith(error, reason);
    }
    return submit;
}

// Reads what encodeDeliver() and encodeDeliverParts() write, one part at a time. The service
// centre, TP-PID and the time stamp are stepped over and not reported.
std::optional<ReadDeliver> parseDeliver(std::string_view hex, std::string *error) {
    std::optional<std::vector<uint8_t>> data = fromHex(hex);
    if (!data) return failWith(error, "not hexadecimal text");
    Reader in(*data);
    ReadDeliver deliver;

    if (!in.has(1)) return failWith(error, "empty");
    const uint8_t serviceCentreLength = in.octet();
    if (!in.has(serviceCentreLength)) return failWith(error, "service centre cut short");
    in.octets(serviceCentreLength);

    if (!in.has(3)) return failWith(error, "TPDU cut short");
    const uint8_t firstOctet = in.octet();
    // The low two bits are the message type, and 00 is a delivered message; 0x04 and 0x44 from
    // deliverPdu() both pass.
    if ((firstOctet & 3) != 0) return failWith(error, "not an SMS-DELIVER");
    if (!readAddress(in, deliver.originator)) {
        return failWith(error, "originator too long or cut short");
    }

    // The fixed fields after the address: two single octets, seven of time stamp and the length.
    if (!in.has(2 + 7 + 1)) return failWith(error, "TP-PID, TP-DCS, TP-SCTS or TP-UDL missing");
    in.octet();  // TP-PID
    std::optional<Alphabet> alphabet = alphabetOf(in.octet());
    if (!alphabet) return failWith(error, "unsupported TP-DCS");
    deliver.alphabet = *alphabet;
    in.octets(7);  // TP-SCTS
    deliver.userDataLength = in.octet();
    if (const char *reason = readUserData(in, *data, firstOctet, deliver.alphabet, deliver)) {
        return failWith(error, reason);
    }
    return deliver;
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

// Takes digits in either case. An odd number of characters or any other character gives nullopt;
// an empty text gives an empty vector, which the parsers then report as "empty".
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
