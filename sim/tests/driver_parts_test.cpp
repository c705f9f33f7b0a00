// The driver's long-message encoder against the simulated phone's own parser: the parts the
// driver builds, given to AT+CMGS one by one as the driver sends them, make the phone's message
// whole again. The two codecs share no code, so each checks the other.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client.h"
#include "pdu_codec.h"
#include "tarvo_sim/sim_phone.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::sim {
namespace {

using namespace std::chrono_literals;
using test::Client;

constexpr auto kWait = 3000ms;

class DriverParts : public testing::Test {
  protected:
    DriverParts() : phone_(Options{.reportDelayMs = 50}), client_(phone_.devicePath()) {}

    // Sends one PDU text as the driver does: the command with the TPDU's length, the PDU after
    // the prompt, Ctrl-Z. Returns the phone's answer after the prompt.
    std::string send(const std::string &pdu) {
        const std::string command = "AT+CMGS=" + std::to_string(pdu.size() / 2 - 1) + "\r";
        EXPECT_TRUE(client_.write(command));
        EXPECT_EQ(client_.readUntil("> ", kWait), "\r\n> ");
        EXPECT_TRUE(client_.write(pdu + "\x1A"));
        return client_.readUntil("OK\r\n", kWait);
    }

    std::string part(const std::string &text, int32_t report, int part) {
        SmsPdu pdu;
        EXPECT_TRUE(FillSubmitPart(pdu, "+79161234567", report, 360, text.c_str(), 0x5A, part));
        char out[kPduTextSize];
        EncodePdu(pdu, out);
        return out;
    }

    SimPhone phone_;
    Client client_;
};

TEST_F(DriverParts, RussianTextOf400CharactersGoesInSixPartsAndComesBackWhole) {
    const std::string sentence = "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    std::string utf8;
    while (text::ToCp1251(utf8).bytes.size() < 400) utf8 += sentence;
    const std::string cp1251 = text::ToCp1251(utf8).bytes.substr(0, 400);
    utf8 = text::FromCp1251(cp1251.c_str(), cp1251.size());

    const SubmitPlan plan = PlanSubmit(cp1251.c_str());
    ASSERT_EQ(plan.parts, 6);
    ASSERT_TRUE(plan.ucs2);
    for (int i = 1; i <= plan.parts; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(send(part(cp1251, 1, i)), "\r\n+CMGS: " + std::to_string(i) + "\r\n\r\nOK\r\n");
    }
    const std::vector<SentMessage> sent = phone_.sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "+79161234567");
    EXPECT_EQ(sent[0].parts, 6);
    EXPECT_EQ(sent[0].text, utf8);
    // Each part asked for its report, and gets its own.
    const std::string reports = client_.readUntil("+CDSI: \"SR\",6\r\n", kWait);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_NE(reports.find("+CDSI: \"SR\"," + std::to_string(i) + "\r\n"), std::string::npos)
            << reports;
    }
}

TEST_F(DriverParts, PartSentAgainCountsOnceAndOtherMessagesGoBetween) {
    const std::string text = std::string(153, 'a') + "and the end";
    ASSERT_EQ(PlanSubmit(text.c_str()).parts, 2);
    SmsPdu single;
    FillSubmitPdu(single, "123", 0, 360, "between");
    char between[kPduTextSize];
    EncodePdu(single, between);

    EXPECT_NE(send(part(text, 0, 2)).find("+CMGS: 1"), std::string::npos);
    EXPECT_NE(send(between).find("+CMGS: 2"), std::string::npos);
    EXPECT_NE(send(part(text, 0, 2)).find("+CMGS: 3"), std::string::npos);
    EXPECT_EQ(phone_.sentMessages().size(), 1u);
    EXPECT_NE(send(part(text, 0, 1)).find("+CMGS: 4"), std::string::npos);
    const std::vector<SentMessage> sent = phone_.sentMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].to, "123");
    EXPECT_EQ(sent[0].text, "between");
    EXPECT_EQ(sent[0].parts, 1);
    EXPECT_EQ(sent[1].text, text);
    EXPECT_EQ(sent[1].parts, 2);
    EXPECT_EQ(client_.readFor(200ms), "");  // no report was asked for
}

}  // namespace
}  // namespace tarvo::sim
