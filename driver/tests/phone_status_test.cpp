// What the phone says of itself and its network, and commands of the caller's own: the answer
// parsers alone, then both exports against the simulated phone.
#include <cstring>
#include <string>

#include "phone_fixture.h"
#include "status_answers.h"

namespace tarvo::test {
namespace {

using namespace std::string_literals;

struct TextCase {
    const char *name;
    std::string answer;
    const char *expected;  // nullptr: nothing found
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const TextCase &c, std::ostream *os) {
    *os << c.name;
}

class InformationTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(InformationTextTest, FirstLineOfTheAnswer) {
    char out[16];
    // Filled with a visible character so that a missing terminator shows up as trailing x's in the
    // comparison.
    std::memset(out, 'x', sizeof out);
    const std::string &answer = GetParam().answer;
    // The parser is told both the command, so that it can pass over the echo, and the prefix that
    // some phones put before the value.
    const bool found =
        ParseInformationText(answer.data(), answer.size(), "AT+CGMI\r", "+CGMI:", out, sizeof out);
    ASSERT_EQ(found, GetParam().expected != nullptr);
    if (found) {
        EXPECT_STREQ(out, GetParam().expected);
    }
}

// The 16-byte buffer leaves room for 15 characters and the terminator, which is why the long name
// ends at "mak". Control characters come out as question marks, here the bytes 0x1b and 0x7f. The
// last argument turns the case names into test names, so they have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, InformationTextTest,
    ::testing::Values(
        TextCase{"Plain", "\r\nQuectel\r\n\r\nOK\r\n", "Quectel"},
        TextCase{"WithItsPrefix", "\r\n+CGMI: \"SIMCOM_Ltd\"\r\n\r\nOK\r\n", "SIMCOM_Ltd"},
        TextCase{"AfterTheEcho", "AT+CGMI\r\r\nNokia\r\n\r\nOK\r\n", "Nokia"},
        TextCase{"AfterAnUnsolicitedLine", "\r\n+CMTI: \"SM\",1\r\n\r\nSiemens\r\nOK\r\n",
                 "Siemens"},
        TextCase{"CutToTheField", "\r\nA very long maker name\r\nOK\r\n", "A very long mak"},
        TextCase{"ControlCharacters", "\r\nA\x1b[2Jb\x7f\r\nOK\r\n", "A?[2Jb?"},
        TextCase{"OnlyOk", "\r\nOK\r\n", nullptr},
        // Makers and models that begin like a final code or a command are no echo.
        TextCase{"StartsLikeOk", "\r\nOKI\r\n\r\nOK\r\n", "OKI"},
        TextCase{"StartsLikeACommand", "AT+CGMI\r\r\nATL-100\r\n\r\nOK\r\n", "ATL-100"},
        TextCase{"StartsLikeAnError", "\r\nERRORLESS\r\nOK\r\n", "ERRORLESS"},
        TextCase{"EmptyQuotes", "\r\n+CGMI: \"\"\r\nOK\r\n", nullptr}),
    [](const auto &param) { return std::string(param.param.name); });

// Two labels may stand before the value, the word "Revision:" and the usual "+CGMR:"; both are
// dropped along with the space after them.
TEST(StatusAnswersTest, RevisionWithoutItsPrefix) {
    char out[32];
    const std::string quectel = "\r\nRevision: EC25EFAR06A06M4G\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseRevision(quectel.data(), quectel.size(), "AT+CGMR\r", out, sizeof out));
    EXPECT_STREQ(out, "EC25EFAR06A06M4G");
    const std::string plain = "\r\n+CGMR: 1.0.3\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseRevision(plain.data(), plain.size(), "AT+CGMR\r", out, sizeof out));
    EXPECT_STREQ(out, "1.0.3");
}

TEST(StatusAnswersTest, NumbersOfTheNetworkLines) {
    // Start values that none of the answers contain, so a parser that reports success without
    // writing its results is caught.
    int32_t a = -7;
    int32_t b = -7;
    const std::string csq = "\r\n+CSQ: 17,99\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseSignal(csq.data(), csq.size(), a, b));
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b, 99);
    // A number must be followed by its separator: "17x" is refused whole, not read as 17.
    const std::string badCsq = "\r\n+CSQ: 17x,0\r\n";
    EXPECT_FALSE(ParseSignal(badCsq.data(), badCsq.size(), a, b));

    // The state is the second number, so "2,5,..." gives 5, and the quoted fields after it do not
    // matter. In "0,9" the form is right but 9 is no known state, so the line is refused.
    const std::string creg = "\r\n+CREG: 2,5,\"00C3\",\"1A2B\"\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseRegistration(creg.data(), creg.size(), a));
    EXPECT_EQ(a, 5);
    const std::string cregOutOfRange = "\r\n+CREG: 0,9\r\n";
    EXPECT_FALSE(ParseRegistration(cregOutOfRange.data(), cregOutOfRange.size(), a));
    // Announcements of a registration change that come ahead of the answer have no <n>.
    const std::string announcedFirst =
        "\r\n+CREG: 5\r\n\r\n+CREG: 2,\"00C3\",\"1A2B\"\r\n\r\n+CREG: 1,5\r\n\r\nOK\r\n";
    // Neither announcement has a number in second place: the first line ends after 5, and the
    // second has the quoted "00C3" there. The search therefore has to go on to "1,5" and take its
    // 5.
    ASSERT_TRUE(ParseRegistration(announcedFirst.data(), announcedFirst.size(), a));
    EXPECT_EQ(a, 5);

    // Charging state and level are taken and the third value, 4100, is left alone. The level is a
    // percentage, so 101 below is out of range.
    const std::string cbc = "\r\n+CBC: 1,75,4100\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseBattery(cbc.data(), cbc.size(), a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 75);
    const std::string cbcOver = "\r\n+CBC: 0,101\r\n";
    EXPECT_FALSE(ParseBattery(cbcOver.data(), cbcOver.size(), a, b));
}

TEST(StatusAnswersTest, OperatorAndOwnNumber) {
    char out[16];
    int32_t format = -7;
    // The second value is the format and the quoted third is the name: format 0 comes with a text
    // name, format 2 with digits. A line that stops after the mode, "+COPS: 0", names no operator
    // and counts as not found.
    const std::string named = "\r\n+COPS: 0,0,\"MTS, RUS\",7\r\n\r\nOK\r\n";
    ASSERT_TRUE(ParseOperator(named.data(), named.size(), out, sizeof out, format));
    EXPECT_STREQ(out, "MTS, RUS") << "a comma inside the quotes is the name's";
    EXPECT_EQ(format, 0);
    const std::string numeric = "\r\n+COPS: 0,2,\"25001\"\r\n";
    ASSERT_TRUE(ParseOperator(numeric.data(), numeric.size(), out, sizeof out, format));
    EXPECT_STREQ(out, "25001");
    EXPECT_EQ(format, 2);
    const std::string none = "\r\n+COPS: 0\r\n\r\nOK\r\n";
    EXPECT_FALSE(ParseOperator(none.data(), none.size(), out, sizeof out, format));

    // The number is the second quoted field; the first is only its label. The first line that has
    // a number wins, so "2" is not taken here, while the "Fax" entry further down, with empty
    // quotes for its number, is passed over for the next line.
    const std::string cnum = "\r\n+CNUM: \"Me\",\"+79161234567\",145\r\n+CNUM: \"\",\"2\",129\r\n";
    ASSERT_TRUE(ParseOwnNumber(cnum.data(), cnum.size(), out, sizeof out));
    EXPECT_STREQ(out, "+79161234567");
    const std::string empty = "\r\nOK\r\n";
    EXPECT_FALSE(ParseOwnNumber(empty.data(), empty.size(), out, sizeof out));
    const std::string firstWithout = "\r\n+CNUM: \"Fax\",\"\",129\r\n+CNUM: \"\",\"+7916\",145\r\n";
    ASSERT_TRUE(ParseOwnNumber(firstWithout.data(), firstWithout.size(), out, sizeof out));
    EXPECT_STREQ(out, "+7916");
}

class StatusTest : public PhoneTest {
  protected:
    PhoneStatus Status() {
        PhoneStatus status{};
        // The size must be set before the call, because the driver fills the record only as far as
        // it says.
        status.size = sizeof status;
        // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(CellPhoneStatus(cell, &status), 1);
        return status;
    }
    static bool Known(const PhoneStatus &status, PhoneStatusField field) {
        // Each field's enum value is the position of its bit in the mask.
        return (status.known & (uint32_t{1} << field)) != 0;
    }
};

TEST_F(StatusTest, EveryFieldFromThePhoneAsItIsSet) {
    tarvo::sim::Network network;
    network.rssi = 25;
    network.ber = 3;
    network.registration = RegistrationRoaming;
    network.operatorName = "Beeline";
    network.battery = 42;
    phone->setNetwork(network);
    Open();
    const PhoneStatus status = Status();
    EXPECT_EQ(status.size, sizeof(PhoneStatus));
    // Sets the bits from 0 up to that of StatusFieldBattery; a last position of 3, for example,
    // would give (1 << 4) - 1 = 15. The check therefore counts on the battery being the last
    // field.
    EXPECT_EQ(status.known, (1u << (StatusFieldBattery + 1)) - 1) << "every field";
    EXPECT_STREQ(status.manufacturer, "Tarvo");
    EXPECT_STREQ(status.model, "Simulated phone");
    EXPECT_STREQ(status.revision, "1.0");
    EXPECT_STREQ(status.imei, "490154203237518");
    EXPECT_STREQ(status.imsi, "250991234567890");
    EXPECT_STREQ(status.ownNumber, "+79001234567");
    EXPECT_EQ(status.rssi, 25);
    // The signal scale starts at -113 dBm and rises by 2 dBm a step: -113 + 2 * 25 = -63.
    EXPECT_EQ(status.signalDbm, -63);
    EXPECT_EQ(status.bitErrorRate, 3);
    EXPECT_EQ(status.registration, RegistrationRoaming);
    EXPECT_STREQ(status.operatorName, "Beeline");
    EXPECT_EQ(status.operatorFormat, 0);
    EXPECT_EQ(status.batteryLevel, 42);
}

TEST_F(StatusTest, RefusedOrUnknownAnswersLeaveTheirFieldsUnknown) {
    tarvo::sim::Network network;
    // Only the strength becomes unknown; the bit error rate from the same answer is still reported
    // as known.
    network.rssi = 99;  // not known
    phone->setNetwork(network);
    Open();
    phone->answer("AT+CIMI", {"\r\n+CME ERROR: 10\r\n"});  // no SIM
    phone->answer("AT+CNUM", {"\r\nERROR\r\n"});
    // No answer at all, unlike the two refusals above; the call still has to succeed with the
    // battery alone left unknown on its account.
    phone->silence("AT+CBC");
    const PhoneStatus status = Status();
    EXPECT_FALSE(Known(status, StatusFieldImsi));
    EXPECT_STREQ(status.imsi, "");
    EXPECT_FALSE(Known(status, StatusFieldOwnNumber));
    EXPECT_FALSE(Known(status, StatusFieldSignal));
    EXPECT_EQ(status.signalDbm, -1);
    EXPECT_TRUE(Known(status, StatusFieldBitErrorRate));
    EXPECT_FALSE(Known(status, StatusFieldBattery));
    EXPECT_EQ(status.batteryLevel, -1);
    EXPECT_TRUE(Known(status, StatusFieldManufacturer));
    EXPECT_TRUE(Known(status, StatusFieldOperator));
    EXPECT_STREQ(status.operatorName, "Tarvo Mobile");
}

TEST_F(StatusTest, RecordOfAnOlderCallerIsFilledOnlyAsFarAsItGoes) {
    Open();
    // Raw bytes with a known fill, and 8 more than the record needs, so a write past the stated
    // size can be seen.
    unsigned char record[sizeof(PhoneStatus) + 8];
    std::memset(record, 0xAA, sizeof record);
    PhoneStatus head{};
    // The caller's record ends just where imei begins, as if that field and the later ones did not
    // exist.
    head.size = offsetof(PhoneStatus, imei);
    // Copies only the size into the buffer, which relies on size being the first member; the rest
    // keeps its 0xAA fill.
    std::memcpy(record, &head, sizeof head.size);
    ASSERT_EQ(CellPhoneStatus(cell, reinterpret_cast<PhoneStatus *>(record)), 1);
    PhoneStatus filled;
    // Copied into a real PhoneStatus to read the fields. From imei on it holds only fill, so just
    // the fields before it may be compared.
    std::memcpy(&filled, record, sizeof filled);
    EXPECT_EQ(filled.size, offsetof(PhoneStatus, imei));
    EXPECT_STREQ(filled.manufacturer, "Tarvo");
    EXPECT_EQ(record[offsetof(PhoneStatus, imei)], 0xAA) << "nothing past the caller's size";

    PhoneStatus tooSmall{};
    tooSmall.size = 4;
    EXPECT_EQ(CellPhoneStatus(cell, &tooSmall), 0);
    EXPECT_EQ(CellPhoneStatus(cell, nullptr), 0);
}

TEST_F(StatusTest, CommandGetsItsWholeAnswerAndOkOrRefusal) {
    Open();
    char answer[128];
    // A timeout of 0 still gets the full answer, so it does not mean giving up at once.
    EXPECT_EQ(CellCommand(cell, "AT+CSQ", answer, sizeof answer, 0), 1);
    EXPECT_STREQ(answer, "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_EQ(CellCommand(cell, "at+cgmi", answer, sizeof answer, 1000), 1);
    EXPECT_STREQ(answer, "\r\nTarvo\r\n\r\nOK\r\n");
    // A refusal returns 0 like a failure does, but the phone's own words are still handed over, so
    // the caller can tell why.
    phone->answer("AT+CPIN?", {"\r\n+CME ERROR: SIM not inserted\r\n"});
    EXPECT_EQ(CellCommand(cell, "AT+CPIN?", answer, sizeof answer, 1000), 0);
    EXPECT_STREQ(answer, "\r\n+CME ERROR: SIM not inserted\r\n");
    EXPECT_EQ(CellCommand(cell, "AT+NOSUCH", answer, sizeof answer, 1000), 0);
    EXPECT_STREQ(answer, "\r\nERROR\r\n");
    // Silence: no final line, and the next command still gets its own answer.
    phone->answer("AT+SLOW", {"", "\r\nOK\r\n"}, 600ms);
    // The wait ends after 200 ms while the OK is held back for 600 ms. That late OK must not be
    // taken as the result of the next command, which has to see its own ERROR.
    EXPECT_EQ(CellCommand(cell, "AT+SLOW", answer, sizeof answer, 200), 0);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(CellCommand(cell, "AT+NOSUCH", answer, sizeof answer, 1000), 0);
    EXPECT_STREQ(answer, "\r\nERROR\r\n");
}

TEST_F(StatusTest, CommandsThatCannotBeSentAsTheyStandGoNowhere) {
    Open();
    phone->clearReceived();
    // Starts non-empty, so the first refused command has to clear it for the check to pass.
    char answer[16] = "x";
    const std::string tooLong = "AT+" + std::string(CellCommandMax, 'X');
    // A carriage return inside the text would start a second command on the phone, here a delete.
    // The others hold a line feed or an escape, do not begin with AT, or are too long: tooLong has
    // three characters more than CellCommandMax.
    for (const char *command :
         {"AT+CSQ\rAT+CMGD=1,4", "AT\n", "ATD123;\x1b", "CSQ", "A", "", tooLong.c_str()}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(CellCommand(cell, command, answer, sizeof answer, 1000), 0);
        EXPECT_STREQ(answer, "");
    }
    EXPECT_EQ(CellCommand(cell, nullptr, answer, sizeof answer, 1000), 0);
    EXPECT_EQ(phone->received(), "");

    // Nor while a dial waits for its result.
    phone->silence("ATD*");
    ASSERT_EQ(CellDial(cell, "123"), 1);
    // The dial has to reach the phone before the record is cleared; otherwise its bytes could
    // arrive afterwards and spoil the last check that nothing was sent.
    ASSERT_TRUE(phone->waitFor("ATD123;\r", 2s));
    phone->clearReceived();
    EXPECT_EQ(CellCommand(cell, "AT+CSQ", answer, sizeof answer, 1000), 0);
    PhoneStatus status{};
    status.size = sizeof status;
    EXPECT_EQ(CellPhoneStatus(cell, &status), 0);
    EXPECT_EQ(phone->received(), "");
}

TEST_F(StatusTest, CommandThatPromptsForTextIsCancelled) {
    Open();
    char answer[64];
    // The phone answers with a prompt and waits for message text, so no final line comes; the call
    // returns 0 with the prompt as its answer.
    EXPECT_EQ(CellCommand(cell, "AT+CMGS=20", answer, sizeof answer, 1000), 0);
    EXPECT_STREQ(answer, "\r\n> ");
    // Shows that the phone has left the prompt: were it still waiting for text, this command would
    // be swallowed as part of a message instead of being answered.
    EXPECT_EQ(CellCommand(cell, "AT+CSQ", answer, sizeof answer, 1000), 1);
    EXPECT_STREQ(answer, "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
    EXPECT_TRUE(phone->sentPdus().empty()) << "nothing was sent";
}

}  // namespace
}  // namespace tarvo::test
