#include "sim_pdu.h"

#include <gtest/gtest.h>

namespace tarvo::sim::pdu {
namespace {

// 2012-01-16 12:00:00 in UTC: 21 10 61 21 00 00 00 on the air.
constexpr Timestamp kNoon{2012, 1, 16, 12, 0, 0, 0};

std::string joined(std::initializer_list<const char *> fields) {
    std::string out;
    for (const char *f : fields) out += f;
    return out;
}

TEST(SimPdu, EncodesDeliver) {
    struct Case {
        const char *name;
        Deliver deliver;
        std::string pdu;
    };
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
    std::string pdu7 = encodeDeliver({"", "1", std::string(200, 'a'), kNoon});
    // Header: 00 04 01 81 F1 00 00 + 7 octets of time stamp = 14 octets, then TP-UDL.
    EXPECT_EQ(pdu7.substr(28, 2), "A0");
    EXPECT_EQ(pdu7.size(), 30u + 2 * 140);

    std::string text;
    for (int i = 0; i < 80; ++i) text += "ж";
    std::string pdu16 = encodeDeliver({"", "1", text, kNoon});
    EXPECT_EQ(pdu16.substr(28, 2), "8C");  // 70 characters, 140 octets
    EXPECT_EQ(pdu16.size(), 30u + 2 * 140);
}

TEST(SimPdu, EncodesStatusReport) {
    StatusReport report;
    report.reference = 0x2A;
    report.recipient = encodeAddress("123");
    report.submitted = kNoon;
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
    EXPECT_EQ(encodeAddress("+123").type, 0x91);
    EXPECT_EQ(encodeAddress("123").type, 0x81);
    EXPECT_EQ(toHex(encodeAddress("*31#").octets), "3AB1");  // * 3, 1 #
    EXPECT_EQ(encodeAddress("").length, 0);
    EXPECT_THROW(encodeAddress("12x"), std::invalid_argument);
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
    EXPECT_EQ(s->firstOctet, 0x31);
    EXPECT_TRUE(s->statusReportRequested());
    EXPECT_EQ(s->reference, 0);
    EXPECT_EQ(s->destination.length, 3);
    EXPECT_EQ(s->destination.type, 0x01);
    EXPECT_EQ(s->destination.digits, "123");
    EXPECT_EQ(s->codingScheme, 0);
    EXPECT_EQ(s->validity, std::vector<uint8_t>{0x47});
    EXPECT_EQ(s->userDataLength, 5);
    EXPECT_EQ(s->text, "hello");
    EXPECT_EQ(s->tpduOctets, 15u);
    EXPECT_EQ(s->trailingOctets, 0u);

    struct Case {
        const char *name;
        std::string pdu;
        const char *text;
    };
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
    EXPECT_EQ(empty->trailingOctets, 1u);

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
        std::string error;
        EXPECT_FALSE(parseSubmit(pdu, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace tarvo::sim::pdu
