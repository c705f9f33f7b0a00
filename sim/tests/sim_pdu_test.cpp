/*
 * Checks the coding of SMS PDUs as hex strings in both directions. Encoders for delivers, long
 * delivers and status reports are compared with strings written out field by field, so a wrong bit
 * shows up against the format and not just against the parser. The submit parser is given such
 * strings and must return their fields, or an error text when they don't add up. One test joins
 * the two sides: it encodes long texts in parts and has the deliver parser put them together
 * again. The tests share constants and a helper but no state, so they can run in any order.
 */
#include "sim_pdu.h"

#include <gtest/gtest.h>

namespace tarvo::sim::pdu {
namespace {

// 2012-01-16 12:00:00 in UTC: 21 10 61 21 00 00 00 on the air.
constexpr Timestamp kNoon{2012, 1, 16, 12, 0, 0, 0};

// Lets an expected PDU be written one field to a literal, so each field can carry its own comment.
std::string joined(std::initializer_list<const char *> fields) {
    std::string out;
    for (const char *f : fields) out += f;
    return out;
}

// Each expected string covers the whole PDU, so an extra or missing octet anywhere fails the case.
TEST(SimPdu, EncodesDeliver) {
    struct Case {
        const char *name;
        Deliver deliver;
        std::string pdu;
    };
    // Digits are swapped within each octet, and an odd count is filled up with F: 123 becomes 21
    // F3. The zone of -12 quarter hours becomes 12, swapped to 0x21, plus the sign bit 0x08, which
    // gives 0x29. The length octet counts septets for 7-bit text (0A for ten letters in nine
    // octets) but octets for UCS2 (0C for six letters).
    const Case cases[] = {
        {"7-bit with service centre",
         {"+123", "+123", "hello", kNoon},
         joined({"03", "91", "21F3",     // service centre: 3 octets, international, 123
                 "04",                   // SMS-DELIVER, no more messages
                 "03", "91", "21F3",     // TP-OA: 3 digits, international, 123
                 "00", "00",             // TP-PID, TP-DCS 7-bit
                 "21106121000000",       // TP-SCTS
                 "05", "E8329BFD06"})},  // TP-UDL, hello packed
        {"no service centre, national sender",
         {"", "123", "hellohello", kNoon},
         joined({"00", "04", "03", "81", "21F3", "00", "00", "21106121000000", "0A",
                 "E8329BFD4697D9EC37"})},
        {"UCS2 text",
         {"", "+79001234567", "Привет", kNoon},
         joined({"00", "04", "0B", "91", "9700214365F7", "00",
                 "08",  // TP-DCS UCS2
                 "21106121000000", "0C", "041F04400438043204350442"})},
        {"time zones carry their sign in bit 3",
         {"", "1", "", {2024, 12, 31, 23, 59, 58, -12}},
         joined({"00", "04", "01", "81", "F1", "00", "00", "42211332958529", "00"})},
        {"a character outside the basic table forces UCS2",
         {"", "1", "a[b", kNoon},
         joined(
             {"00", "04", "01", "81", "F1", "00", "08", "21106121000000", "06", "0061005B0062"})},
        {"a character beyond the BMP goes as a surrogate pair",
         {"", "1", "\xF0\x9F\x98\x80", kNoon},
         joined({"00", "04", "01", "81", "F1", "00", "08", "21106121000000", "04", "D83DDE00"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeDeliver(c.deliver), c.pdu);
    }
}

TEST(SimPdu, DeliverIsCutToOneMessage) {
    // 200 letters are cut to 160, which is A0. At 7 bits each they fill 1120 bits, or 140 octets.
    std::string pdu7 = encodeDeliver({"", "1", std::string(200, 'a'), kNoon});
    // Header: 00 04 01 81 F1 00 00 + 7 octets of time stamp = 14 octets, then TP-UDL.
    EXPECT_EQ(pdu7.substr(28, 2), "A0");
    // The 30 hex digits are the 14 octets of header and the length octet; the rest is the full 140
    // octets of user data.
    EXPECT_EQ(pdu7.size(), 30u + 2 * 140);

    std::string text;
    // Built in a loop because the letter takes two bytes in UTF-8, so the constructor that repeats
    // one char can't produce it.
    for (int i = 0; i < 80; ++i) text += "ж";
    std::string pdu16 = encodeDeliver({"", "1", text, kNoon});
    EXPECT_EQ(pdu16.substr(28, 2), "8C");  // 70 characters, 140 octets
    EXPECT_EQ(pdu16.size(), 30u + 2 * 140);
}

// The parts of a long text, field by field: the header's length octet and element, and the
// text from the next septet boundary after it (one fill bit after the 8-bit element, none
// after the 16-bit one, whose header is 56 bits).
TEST(SimPdu, EncodesLongDeliverParts) {
    // 44 is the 04 of a plain deliver plus the bit 0x40, which says that the user data begins with
    // a header.
    const std::string deliver = joined({"00",                // no service centre
                                        "44",                // SMS-DELIVER, TP-UDHI
                                        "01", "81", "F1",    // TP-OA 1
                                        "00", "00",          // TP-PID, TP-DCS 7-bit
                                        "21106121000000"});  // TP-SCTS
    std::string a152;
    // Eight 7-bit letters fill exactly seven octets, so the pattern repeats without a shift: 19 *
    // 8 = 152 letters in 133 octets.
    for (int i = 0; i < 19; ++i) a152 += "E170381C0E87C3";  // 152 letters a, from bit 0
    struct Case {
        const char *name;
        bool sixteenBit;
        std::vector<std::string> pdus;
    };
    // 161 letters are one too many for a single message. They split into 153 + 8 after the 8-bit
    // element and 152 + 9 after the 16-bit one. The 8-bit header takes 48 bits, so one fill bit
    // leads to septet boundary 49. That bit and the first letter (0x61 shifted to 0xC2) fill one
    // octet, and the other 152 letters start on an octet boundary, which is why both cases can use
    // a152.
    const Case cases[] = {
        {"8-bit reference",
         false,
         {deliver +
              joined({"A0",          // TP-UDL: 7 septets of header + 153
                      "05", "0003",  // UDHL, element 00 of 3 octets
                      "2A0201",      // reference 42, 2 parts, part 1
                      "C2"}) +       // a after one fill bit
              a152,
          deliver + joined({"0F",                    // TP-UDL: 7 + 8
                            "05", "0003", "2A0202",  // part 2
                            "C2E170381C0E8701"})}},  // 8 letters a after one fill bit
        {"16-bit reference",
         true,
         {deliver +
              joined({"A0",           // TP-UDL: 8 septets of header + 152
                      "06", "0804",   // UDHL, element 08 of 4 octets
                      "122A0201"}) +  // reference 0x122A, 2 parts, part 1
              a152,
          deliver + joined({"11",                      // TP-UDL: 8 + 9
                            "06", "0804", "122A0202",  // part 2
                            "E170381C0E87C361"})}},    // 9 letters a, no fill bit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same reference goes to both cases. The 8-bit element keeps the low octet of 0x122A,
        // 0x2A or 42; the 16-bit one carries both.
        EXPECT_EQ(encodeDeliverParts({"", "1", std::string(161, 'a'), kNoon}, 0x122A, c.sixteenBit),
                  c.pdus);
    }
    // A text that fits one message goes without a header.
    const Deliver full{"", "1", std::string(160, 'a'), kNoon};
    // 160 letters are the most that fit, so the list holds a single PDU, the same as
    // encodeDeliver() gives.
    EXPECT_EQ(encodeDeliverParts(full, 1, false), std::vector{encodeDeliver(full)});
}

// What the phone encodes in parts, its own parser reads back whole, part by part.
TEST(SimPdu, LongDeliverPartsReadBack) {
    std::string russian;
    for (int i = 0; i < 40; ++i) russian += "Привет, мир! ";  // 520 characters
    std::string emoji;  // 66 Cyrillic letters, then a pair that must not be cut apart
    // 66 letters, two units for the pair and three more letters make 71 units, one over the 70 of
    // a single message. A part with the 8-bit element has room for 67 units, so a plain cut there
    // would separate the halves of the pair.
    for (int i = 0; i < 66; ++i) emoji += "ж";
    emoji += "\xF0\x9F\x98\x80жжж";
    struct Case {
        const char *name;
        std::string text;
        bool sixteenBit;
        size_t parts;
        Alphabet alphabet;
    };
    // The part counts follow from the room left by the header: 153 or 152 letters in 7-bit, 67 or
    // 66 units in UCS2. 305 letters are chosen to tell the 7-bit sizes apart: two parts hold 306
    // with the 8-bit element but 304 with the 16-bit one, so a third is needed. 520 characters
    // need eight parts either way.
    const Case cases[] = {
        {"7-bit, 8-bit reference", std::string(400, 'x'), false, 3, Alphabet::Default7Bit},
        {"7-bit, 16-bit reference", std::string(305, 'x'), true, 3, Alphabet::Default7Bit},
        {"UCS2, 8-bit reference", russian, false, 8, Alphabet::Ucs2},
        {"UCS2, 16-bit reference", russian, true, 8, Alphabet::Ucs2},
        {"a surrogate pair goes whole into the next part", emoji, false, 2, Alphabet::Ucs2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A service centre is given as well, so the parser has to step over it before it reaches
        // the deliver.
        const auto pdus = encodeDeliverParts({"+79", "+123", c.text, kNoon}, 0x1234, c.sixteenBit);
        ASSERT_EQ(pdus.size(), c.parts);
        std::string text;
        for (size_t i = 0; i < pdus.size(); ++i) {
            std::string error;
            std::optional<ReadDeliver> part = parseDeliver(pdus[i], &error);
            // Fatal, because the lines below read through the optional.
            ASSERT_TRUE(part) << error;
            EXPECT_EQ(part->originator.digits, "123");
            EXPECT_EQ(part->alphabet, c.alphabet);
            ASSERT_TRUE(part->concatenation);
            // An 8-bit element can return just the low octet of 0x1234.
            EXPECT_EQ(part->concatenation->reference, c.sixteenBit ? 0x1234 : 0x34);
            EXPECT_EQ(part->concatenation->sixteenBit, c.sixteenBit);
            EXPECT_EQ(part->concatenation->parts, static_cast<int>(c.parts));
            EXPECT_EQ(part->concatenation->part, static_cast<int>(i + 1));
            // The parts are joined in the order they were encoded, without sorting; the check of
            // the part number above ensures that this is the order of the text.
            text += part->text;
        }
        EXPECT_EQ(text, c.text);
    }
    // At most 255 parts: the rest of the text is cut.
    const auto most =
        encodeDeliverParts({"", "1", std::string(255 * 153 + 10, 'x'), kNoon}, 1, false);
    EXPECT_EQ(most.size(), 255u);
}

// An element is an identifier, a length and that many octets. One that contradicts itself counts
// as absent rather than as an error.
TEST(SimPdu, ConcatenationElement) {
    struct Case {
        const char *name;
        std::string header;  // without its length octet
        std::optional<int> reference;
    };
    // In the second case the parser has to skip 0A with its one octet to find 08. "0003010203"
    // claims part 3 of 2. "000401020100" gives element 00 four octets where it has three.
    // "00050102010A" announces five octets when four are left.
    const Case cases[] = {
        {"element 00", "0003FF0201", 0xFF},
        {"element 08 after another",
         "0A0100"
         "08041234FF01",
         0x1234},
        {"count 0", "0003010001", std::nullopt},
        {"number past the count", "0003010203", std::nullopt},
        {"wrong length", "000401020100", std::nullopt},
        {"element past the header", "00050102010A", std::nullopt},
        {"no element", "0A0100", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dereference relies on each header in the table being valid hex.
        std::optional<Concatenation> found = concatenationOf(*fromHex(c.header));
        // Turns the result into an optional reference, so that "not found" can be compared with
        // the table like a number.
        EXPECT_EQ(found ? std::optional(found->reference) : std::nullopt, c.reference);
    }
}

TEST(SimPdu, EncodesStatusReport) {
    // The service centre is not set, which comes out as the single octet 00 at the front.
    StatusReport report;
    report.reference = 0x2A;
    report.recipient = encodeAddress("123");
    report.submitted = kNoon;
    // 50 seconds after the submission, so the two time stamps differ in one octet (05, the digits
    // of 50 swapped) and exchanging them would fail the test.
    report.discharged = {2012, 1, 16, 12, 0, 50, 0};
    report.status = 0;
    EXPECT_EQ(encodeStatusReport(report), joined({"00",                // no service centre
                                                  "06",                // SMS-STATUS-REPORT
                                                  "2A",                // TP-MR
                                                  "03", "81", "21F3",  // TP-RA
                                                  "21106121000000",    // TP-SCTS
                                                  "21106121000500",    // TP-DT
                                                  "00"}));             // TP-ST
}

TEST(SimPdu, EncodesAddresses) {
    // The leading '+' sets the type, 0x91 against 0x81, and is not itself a digit.
    EXPECT_EQ(encodeAddress("+123").type, 0x91);
    EXPECT_EQ(encodeAddress("123").type, 0x81);
    // '*' is coded as A and '#' as B. The four digits A 3 1 B swap in pairs to 3A B1, and an even
    // count needs no filler.
    EXPECT_EQ(toHex(encodeAddress("*31#").octets), "3AB1");  // * 3, 1 #
    EXPECT_EQ(encodeAddress("").length, 0);
    EXPECT_THROW(encodeAddress("12x"), std::invalid_argument);
    // A TP address holds at most 20 digits; one more is refused instead of being cut.
    EXPECT_THROW(encodeAddress(std::string(21, '1')), std::invalid_argument);
}

TEST(SimPdu, ParsesSubmit) {
    std::string error;
    // number 123, report requested, validity 6 hours, text hello
    std::optional<Submit> s = parseSubmit(joined({"00",                // service centre
                                                  "31",                // SUBMIT, VPF 10, SRR
                                                  "00",                // TP-MR
                                                  "03", "01", "21F3",  // TP-DA
                                                  "00", "00",          // TP-PID, TP-DCS
                                                  "47",                // TP-VP
                                                  "05", "E8329BFD06"}),
                                          &error);
    ASSERT_TRUE(s) << error;
    // 0x31 is made up of 01 for a submit, 0x10 for a validity period of one octet and 0x20 for the
    // report request.
    EXPECT_EQ(s->firstOctet, 0x31);
    EXPECT_TRUE(s->statusReportRequested());
    EXPECT_EQ(s->reference, 0);
    EXPECT_EQ(s->destination.length, 3);
    // The type is kept as it came, not changed to 0x81, so that a report can name the recipient
    // exactly as the client wrote it.
    EXPECT_EQ(s->destination.type, 0x01);
    EXPECT_EQ(s->destination.digits, "123");
    EXPECT_EQ(s->codingScheme, 0);
    // The validity is returned as raw octets, one here for the relative form.
    EXPECT_EQ(s->validity, std::vector<uint8_t>{0x47});
    EXPECT_EQ(s->userDataLength, 5);
    EXPECT_EQ(s->text, "hello");
    // The service centre octet is not counted: 16 octets in the string, 15 in the submit itself.
    // This is the number a client announces with AT+CMGS.
    EXPECT_EQ(s->tpduOctets, 15u);
    EXPECT_EQ(s->trailingOctets, 0u);

    struct Case {
        const char *name;
        std::string pdu;
        const char *text;
    };
    // The first octet decides whether a validity field follows: 11 has one octet, 19 has seven,
    // and 01 has none, so there the coding octet is followed directly by the length. In the escape
    // case the four septets 61 1B 3C 62 give three characters, since 1B 3C together stand for '['.
    const Case texts[] = {
        {"UCS2, international number, no report",
         joined({"00", "11", "00", "0B", "91", "7000000000F0", "00", "08", "47", "0C",
                 "041F04400438043204350442"}),
         "Привет"},
        {"escape to the extension table",
         joined({"00", "11", "00", "01", "81", "F1", "00", "00", "47", "04", "E10D4F0C"}), "a[b"},
        {"8-bit data, service centre given",
         joined({"0391", "21F3", "01", "00", "01", "81", "F1", "00", "04", "03", "414243"}), "ABC"},
        {"absolute validity",
         joined({"00", "19", "00", "01", "81", "F1", "00", "00", "21106121000000", "01", "61"}),
         "a"},
    };
    for (const Case &c : texts) {
        SCOPED_TRACE(c.name);
        std::optional<Submit> parsed = parseSubmit(c.pdu, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->text, c.text);
    }
}

TEST(SimPdu, ParseReportsWhatDoesNotAddUp) {
    // An empty 7-bit text packed as one zero octet: accepted, with the octet counted apart.
    std::optional<Submit> empty =
        parseSubmit(joined({"00", "11", "00", "03", "01", "21F3", "00", "00", "47", "00", "00"}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    // The length octet says 0 septets, so the last 00 belongs to no field. It is counted, not
    // refused, and the caller can decide what to make of it.
    EXPECT_EQ(empty->trailingOctets, 1u);

    // Each string breaks one rule. Six septets need 42 bits and so six octets, but five are given.
    // Three octets can't hold whole UCS2 characters. A destination of 0B digits needs six octets
    // and has two. The coding octet 80 lies in a reserved group, so the alphabet is unknown.
    const std::pair<const char *, std::string> broken[] = {
        {"not hex", "zz"},
        {"odd length", "001"},
        {"cut after the first octet", "0011"},
        {"a deliver, not a submit", joined({"00", "04", "03", "81", "21F3", "00", "00"})},
        {"user data shorter than TP-UDL",
         joined({"00", "11", "00", "03", "01", "21F3", "00", "00", "47", "06", "E8329BFD06"})},
        {"UCS2 of odd length",
         joined({"00", "11", "00", "01", "81", "F1", "00", "08", "47", "03", "004100"})},
        {"destination cut short", joined({"00", "11", "00", "0B", "91", "7000"})},
        {"reserved coding group",
         joined({"00", "11", "00", "01", "81", "F1", "00", "80", "47", "00"})},
    };
    for (const auto &[name, pdu] : broken) {
        SCOPED_TRACE(name);
        // Declared inside the loop so that each case starts with an empty text; a message left
        // from the case before would otherwise satisfy the last check.
        std::string error;
        EXPECT_FALSE(parseSubmit(pdu, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace tarvo::sim::pdu
