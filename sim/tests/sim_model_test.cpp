// The phone model as a client sees it on the line.
#include <gtest/gtest.h>

#include <thread>

#include "client.h"
#include "sim_pdu.h"
#include "tarvo_sim/sim_phone.h"

namespace tarvo::sim {
namespace {

using namespace std::chrono_literals;
using test::Client;

// Limit for waits that expect something to arrive. Checks for silence call readFor() with windows
// of 200 to 500 ms instead.
constexpr auto kWait = 2000ms;

// The answer has two uses in run(): it is the text at which reading stops and the text the reply
// must equal, so it has to be complete, line ends included.
struct Exchange {
    const char *command;
    std::string answer;
};

// SetUp() gives each test a phone with default options and a client on its device. A test that
// needs other options calls open() again, which replaces both, so anything stored or set before
// that call is gone.
class Model : public ::testing::Test {
  protected:
    // The phone has to exist first, because the client opens the path that the phone reports. A
    // fatal failure here during SetUp() keeps the test body from running.
    void open(Options options = {}) {
        phone_ = std::make_unique<SimPhone>(options);
        client_ = std::make_unique<Client>(phone_->devicePath());
        ASSERT_TRUE(client_->ok());
    }
    void SetUp() override { open(); }

    // Sends a command and returns what came back up to the end of the expected answer.
    std::string ask(std::string_view command, std::string_view until) {
        EXPECT_TRUE(client_->write(command));
        return client_->readUntil(until, kWait);
    }
    // The exchanges share one phone, so each row depends on the state the rows above it left. A
    // mismatch is not fatal: the later rows still run, and the trace names the command that
    // failed.
    void run(const std::vector<Exchange> &exchanges) {
        for (const Exchange &e : exchanges) {
            SCOPED_TRACE(e.command);
            EXPECT_EQ(ask(e.command, e.answer), e.answer);
        }
    }

    // Declared before the client so that it is destroyed after it: members go in reverse order,
    // and the client closes while its device still exists.
    std::unique_ptr<SimPhone> phone_;
    std::unique_ptr<Client> client_;
};

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const std::string kEmptyLocation = "\r\n+CMS ERROR: 321\r\n";

// Builds the whole reply to AT+CMGR: status, an empty field, the length, then the PDU on its own
// line and the final OK. The length is passed in rather than computed because it leaves out the
// service centre at the front of the PDU.
std::string cmgr(int stat, int length, const std::string &pdu) {
    return "\r\n+CMGR: " + std::to_string(stat) + ",," + std::to_string(length) + "\r\n" + pdu +
           "\r\n" + kOk;
}

TEST_F(Model, SelectsReadsAndDeletesStoredMessages) {
    // 24 octets in all. The first four (03 91 21 43) are the service centre, which leaves the 20
    // that the +CMGR header states.
    const std::string deliver = "0391214304038121F300002110612100000005E8329BFD06";
    // Locations count from 1. The second store() spells the storage in lower case and still gets
    // location 2, so both messages are in the same storage.
    ASSERT_EQ(phone_->store("ME", deliver, 0), 1);
    ASSERT_EQ(phone_->store("me", deliver, 3), 2);
    // The rows are one story. Two messages are in ME; deleting location 1 leaves one, which the
    // later +CPMS answers count. Location 3 is empty but within the capacity of 30, so deleting it
    // gives OK, while 31 is outside and gives an error. Reading fails alike for both.
    run({
        {"AT+CPMS=\"ME\"\r", "\r\n+CPMS: 2,30,0,30,0,30\r\n" + kOk},
        {"AT+CMGR=1\r", cmgr(0, 20, deliver)},
        {"AT+CMGR=1\r", cmgr(1, 20, deliver)},  // reading marked it read
        {"AT+CMGR=2\r", cmgr(3, 20, deliver)},
        {"AT+CMGR=3\r", kEmptyLocation},
        {"AT+CMGR=0\r", kEmptyLocation},
        {"AT+CMGR=31\r", kEmptyLocation},
        {"AT+CMGD=1\r", kOk},
        {"AT+CMGR=1\r", kEmptyLocation},
        {"AT+CMGD=3\r", kOk},  // an empty location deletes quietly
        {"AT+CMGD=31\r", kEmptyLocation},
        {"AT+CPMS=sm\r", "\r\n+CPMS: 0,30,0,30,0,30\r\n" + kOk},
        {"AT+CMGR=2\r", kEmptyLocation},
        {"AT+CPMS=\"Me\",\"SM\",\"SM\"\r", "\r\n+CPMS: 1,30,0,30,0,30\r\n" + kOk},
        {"AT+CPMS?\r", "\r\n+CPMS: \"ME\",1,30,\"SM\",0,30,\"SM\",0,30\r\n" + kOk},
        {"AT+CMGD=1,4\r", kOk},
        {"AT+CPMS=\"XX\"\r", kError},
        {"AT+CPMS=\"SM\",\"SR\"\r", kError},  // reports are not a write storage
        {"AT+CMGR=x\r", kError},
    });
    // The message was still in location 2 when AT+CMGD=1,4 ran, so a count of 0 shows that the
    // flag 4 cleared the whole storage and not just location 1. An unknown storage name yields -1,
    // which keeps it apart from an empty one.
    EXPECT_EQ(phone_->used("ME"), 0);
    EXPECT_EQ(phone_->used("XX"), -1);
}

// After the leading 00 (no service centre given) come 15 octets: 4 + 2 + 2 + 1 + 6 by the rows
// below. That is the number AT+CMGS has to announce. The validity octet 0x47 is 71, and (71 + 1) *
// 5 minutes makes 6 hours.
const std::string kHelloReport123 =  // number 123, report requested, validity 6 hours
    "0031000301"
    "21F3"
    "0000"
    "47"
    "05E8329BFD06";

// Follows a submit through all its steps: length, prompt, PDU ended by 0x1A, reference, then the
// report that is announced later and read from its own storage.
TEST_F(Model, AcceptsASubmittedPduAndDeliversTheReport) {
    EXPECT_EQ(ask("AT+CMGS=15\r", "> "), "\r\n> ");
    EXPECT_EQ(ask(kHelloReport123 + "\x1A", kOk), "\r\n+CMGS: 1\r\n" + kOk);
    // A second message gets the next reference; this one asks for no report.
    EXPECT_EQ(ask("AT+CMGS=15\r", "> "), "\r\n> ");
    // Differs from kHelloReport123 in the first octet alone: 0x11 instead of 0x31, without the bit
    // 0x20 that asks for a report.
    EXPECT_EQ(ask("0011000301"
                  "21F3"
                  "0000"
                  "47"
                  "05E8329BFD06\x1A",
                  kOk),
              "\r\n+CMGS: 2\r\n" + kOk);
    EXPECT_EQ(phone_->sentPdus().size(), 2u);
    // The PDU is recorded as the client typed it, without the closing 0x1A.
    EXPECT_EQ(phone_->sentPdus()[0], kHelloReport123);

    // The report of message 1 arrives after the report delay, and only that one.
    EXPECT_EQ(client_->readUntil("\r\n+CDSI: \"SR\",1\r\n", kWait), "\r\n+CDSI: \"SR\",1\r\n");
    EXPECT_EQ(client_->readFor(400ms), "");
    // AT+CMGR reads from the storage selected last, so SR must be selected before location 1 means
    // the report. The answer is read off the line so that it doesn't mix with the next one.
    ASSERT_TRUE(client_->write("AT+CPMS=\"SR\"\r"));
    client_->readUntil(kOk, kWait);
    std::string read = ask("AT+CMGR=1\r", kOk);
    // Service centre of the phone, then SMS-STATUS-REPORT, reference 1, recipient as sent.
    EXPECT_NE(read.find("\r\n+CMGR: 0,,21\r\n07919700000000F0"
                        "06"
                        "01"
                        "030121F3"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("00\r\n\r\nOK\r\n"), std::string::npos) << read;  // TP-ST 0
}

TEST_F(Model, RefusesASubmitThatDoesNotAddUpAndHonoursEscape) {
    // One less than the 15 octets that the PDU really has, so the mismatch shows up once the PDU
    // is complete.
    EXPECT_EQ(ask("AT+CMGS=14\r", "> "), "\r\n> ");
    EXPECT_EQ(ask(kHelloReport123 + "\x1A", "\r\n"), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(ask("AT+CMGS=15\r", "> "), "\r\n> ");
    EXPECT_EQ(ask("00310003\x1B", kOk), kOk);  // cancelled: nothing sent
    // The refused PDU is recorded all the same; the one cancelled with ESC is not.
    EXPECT_EQ(phone_->sentPdus(), std::vector<std::string>{kHelloReport123});
    // Here the length itself is refused: the error comes at once, with no prompt for a PDU.
    EXPECT_EQ(ask("AT+CMGS=3\r", "\r\n"), "\r\n+CMS ERROR: 304\r\n");
    // No report is ever announced for these.
    EXPECT_EQ(client_->readFor(500ms), "");
}

// The reference is one octet. After 255 it goes on with 1, not 0, so message 256 is expected to
// carry 1.
TEST_F(Model, ReferencesWrapAfter255) {
    for (int i = 1; i <= 256; ++i) {
        // Command and PDU go out in a single write, so the phone has to take the bytes after the
        // carriage return as the PDU. The prompt, the reference and OK are then read together.
        ASSERT_TRUE(
            client_->write("AT+CMGS=15\r0011000301"
                           "21F3"
                           "0000"
                           "47"
                           "05E8329BFD06\x1A"));
        std::string expected = "\r\n+CMGS: " + std::to_string(i == 256 ? 1 : i) + "\r\n";
        ASSERT_EQ(client_->readUntil(kOk, kWait), "\r\n> " + expected + kOk);
    }
}

// Of the configured answers in the table, Ok alone leaves a call behind. AT+CHUP is answered with
// OK whether or not there is a call, so each round ends with none.
TEST_F(Model, DialAnswersAsConfigured) {
    const std::pair<DialAnswer, std::string> cases[] = {
        {DialAnswer::Ok, kOk},
        {DialAnswer::Error, kError},
        {DialAnswer::Busy, "\r\nBUSY\r\n"},
        {DialAnswer::NoCarrier, "\r\nNO CARRIER\r\n"},
        {DialAnswer::NoDialtone, "\r\nNO DIALTONE\r\n"},
    };
    for (const auto &[how, answer] : cases) {
        SCOPED_TRACE(answer);
        phone_->setDialAnswer(how);
        EXPECT_EQ(ask("ATD123;\r", answer), answer);
        EXPECT_EQ(phone_->call().has_value(), how == DialAnswer::Ok);
        EXPECT_EQ(ask("AT+CHUP\r", kOk), kOk);
        EXPECT_FALSE(phone_->call());
    }
    // A silent phone gives no result code, yet the call exists: +CLCC lists it as outgoing (0) and
    // dialing (2). Type 145 goes with a number that starts with '+', 129 with one that doesn't.
    phone_->setDialAnswer(DialAnswer::Silent);
    ASSERT_TRUE(client_->write("ATD+123;\r"));
    EXPECT_EQ(client_->readFor(200ms), "");
    EXPECT_EQ(ask("AT+CLCC\r", kOk), "\r\n+CLCC: 1,0,2,0,0,\"+123\",145\r\n" + kOk);
    phone_->remoteBusy();
    EXPECT_EQ(client_->readUntil("BUSY\r\n", kWait), "\r\nBUSY\r\n");
    EXPECT_EQ(ask("AT+CLCC\r", kOk), kOk);
}

// One unquoted name is enough to refuse the whole command, even when the name before it is quoted.
TEST_F(Model, StrictPhoneTakesOnlyQuotedStorageNames) {
    open(Options{.quotedStorageNames = true});
    run({
        {"AT+CPMS=SM\r", "\r\n+CMS ERROR: 302\r\n"},
        {"AT+CPMS=\"SM\",ME\r", "\r\n+CMS ERROR: 302\r\n"},
        {"AT+CPMS=\"ME\"\r", "\r\n+CPMS: 0,30,0,30,0,30\r\n" + kOk},
    });
}

// The final OK and the error keep CR LF; the header and the PDU line change. That is why the
// answer is spelled out here and not built with cmgr(), which uses CR LF throughout.
TEST_F(Model, LineFeedOnlyPhoneEndsInformationLinesWithALineFeed) {
    open(Options{.lineFeedOnly = true});
    const std::string deliver = "0391214304038121F300002110612100000005E8329BFD06";
    ASSERT_EQ(phone_->store("SM", deliver, 1), 1);
    run({
        {"AT+CPMS=\"SM\"\r", "\n+CPMS: 1,30,1,30,1,30\n" + kOk},
        {"AT+CMGR=1\r", "\n+CMGR: 1,,20\n" + deliver + "\n" + kOk},
        {"AT+CMGR=2\r", kEmptyLocation},
    });
}

// A hang-up by the far end is announced with NO CARRIER, whereas ATH is answered with a plain OK.
// Both leave an empty call list. Without playCall the dialled call is listed as active (0)
// straight away.
TEST_F(Model, ListsTheCallAndEndsItEitherWay) {
    run({
        {"AT+CLCC\r", kOk},
        {"ATD123;\r", kOk},
        {"AT+CLCC\r", "\r\n+CLCC: 1,0,0,0,0,\"123\",129\r\n" + kOk},
        {"ATD456;\r", kError},  // one call at a time
    });
    phone_->setCallState(1);
    run({{"AT+CLCC\r", "\r\n+CLCC: 1,0,1,0,0,\"123\",129\r\n" + kOk}});
    phone_->remoteHangUp();
    EXPECT_EQ(client_->readUntil("NO CARRIER\r\n", kWait), "\r\nNO CARRIER\r\n");
    run({{"AT+CLCC\r", kOk}, {"ATD123;\r", kOk}, {"ATH\r", kOk}, {"AT+CLCC\r", kOk}});
}

TEST_F(Model, PlaysADialledCallAlertedThenAnswered) {
    open(Options{.playCall = true, .dialingMs = 250, .alertingMs = 250});
    ASSERT_EQ(ask("ATD123;\r", kOk), kOk);
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Polls until the call is active or the time is up. With 250 ms for each stage and a 20 ms
    // pause between polls, both stages should be seen several times.
    while (std::chrono::steady_clock::now() < deadline && (seen.empty() || seen.back() != 0)) {
        std::string answer = ask("AT+CLCC\r", kOk);
        ASSERT_EQ(answer.rfind("\r\n+CLCC: 1,0,", 0), 0u) << answer;
        // The prefix checked above is 13 characters long (CR, LF, "+CLCC: " and "1,0,"), so index
        // 13 holds the state digit.
        int state = answer[13] - '0';
        // Keeps changes only, so the result doesn't depend on how many polls fall into one state.
        if (seen.empty() || seen.back() != state) seen.push_back(state);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 0}));
}

TEST_F(Model, RecordsAudioSettingsAndRefusesBadValues) {
    run({
        {"AT+VTS=5,3\r", kOk},
        {"AT+VTS=#\r", kOk},
        {"AT+VTS=X,3\r", kError},
        {"AT+CMUT=1\r", kOk},
        {"AT+CMUT=2\r", kError},
        {"AT+CLVL=4\r", kOk},
        {"AT+CLVL=5\r", kError},
        {"AT+CLVL?\r", "\r\n+CLVL: 4\r\n" + kOk},
        {"AT+CMUT?\r", "\r\n+CMUT: 1\r\n" + kOk},
    });
    // The refused tone X leaves no trace, and the refused values for mute and volume leave the
    // earlier 1 and 4 in force.
    EXPECT_EQ(phone_->tones(), (std::vector<std::string>{"5,3", "#"}));
    EXPECT_EQ(phone_->mute(), 1);
    EXPECT_EQ(phone_->speakerLevel(), 4);
}

TEST_F(Model, ParsesCommandLinesAsAPhoneDoes) {
    run({
        {"at+cmgf=0\r", kOk},                // any case
        {"AT+CMGF=0;+CNMI=2,1,0,2\r", kOk},  // extended commands joined with ';'
        {"AT+CNMI?\r", "\r\n+CNMI: 2,1,0,2\r\n" + kOk},
        {"ATE0+CLIP=1+CMGF=1\r", kError},  // text mode is not offered
        {"AT\r", kOk},
        // As V.250 has it, a line begins at "AT": what comes before (an ESC that cancelled
        // nothing, noise) is ignored, and a line without it is no command at all.
        {"\x1b"
         "hello\r"
         "xAT+CMUT=1\r",
         kOk},
    });
    // The noise ahead of "AT" is stripped before the command is recorded. The line "hello" gets no
    // answer, so the single OK belongs to the mute command.
    EXPECT_EQ(phone_->commands().back(), "AT+CMUT=1");
    EXPECT_EQ(phone_->mute(), 1);
}

TEST_F(Model, RingsAndAnswers) {
    phone_->ring("+123");
    // Reads up to the number type because RING and +CLIP each have line ends of their own;
    // stopping at CR LF could leave the second one unread.
    EXPECT_EQ(client_->readUntil("145\r\n", kWait), "\r\nRING\r\n\r\n+CLIP: \"+123\",145\r\n");
    EXPECT_TRUE(phone_->ringing());
    // Direction 1 marks an incoming call. Its state goes from 4 while it rings to 0 once ATA has
    // answered it.
    run({{"AT+CLCC\r", "\r\n+CLCC: 1,1,4,0,0,\"+123\",145\r\n" + kOk}, {"ATA\r", kOk}});
    EXPECT_FALSE(phone_->ringing());
    run({{"AT+CLCC\r", "\r\n+CLCC: 1,1,0,0,0,\"+123\",145\r\n" + kOk}, {"AT+CHUP\r", kOk}});

    phone_->ring("555");
    EXPECT_EQ(client_->readUntil("129\r\n", kWait), "\r\nRING\r\n\r\n+CLIP: \"555\",129\r\n");
    phone_->stopRinging();
    EXPECT_FALSE(phone_->ringing());
    // With the ringing stopped there is nothing to answer, so ATA yields NO CARRIER instead of OK.
    run({{"AT+CLCC\r", kOk}, {"ATA\r", "\r\nNO CARRIER\r\n"}});
}

TEST_F(Model, EventsCanBeSplitAcrossWrites) {
    // Pieces of 5 bytes with 30 ms between them. The 29 bytes make five full pieces and a last one
    // of 4, and each readOnce() should return exactly one piece.
    phone_->ring("+123", Split{5, 30ms});
    const std::string all = "\r\nRING\r\n\r\n+CLIP: \"+123\",145\r\n";
    std::string got;
    for (size_t i = 0; i < all.size(); i += 5) {
        std::string piece = client_->readOnce(kWait);
        EXPECT_EQ(piece, all.substr(i, 5));
        got += piece;
    }
    EXPECT_EQ(got, all);
}

TEST_F(Model, NewMessageIsStoredAndAnnounced) {
    EXPECT_EQ(phone_->newMessage("+123", "hello"), 1);
    EXPECT_EQ(client_->readUntil("\r\n+CMTI: \"SM\",1\r\n", kWait), "\r\n+CMTI: \"SM\",1\r\n");
    // The text decides the coding: Cyrillic letters go out as UCS2, with 08 in the coding octet
    // and 0C for 12 octets, two for each of the six letters.
    EXPECT_EQ(phone_->newMessage("123", "Привет"), 2);
    EXPECT_EQ(client_->readUntil("\r\n+CMTI: \"SM\",2\r\n", kWait), "\r\n+CMTI: \"SM\",2\r\n");

    std::string first = ask("AT+CMGR=1\r", kOk);
    // Header, then the phone's service centre, a deliver from +123 and the 7-bit text.
    EXPECT_EQ(first.rfind("\r\n+CMGR: 0,,20\r\n07919700000000F0"
                          "04"
                          "039121F3"
                          "0000",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("05E8329BFD06\r\n\r\nOK\r\n"), std::string::npos) << first;
    std::string second = ask("AT+CMGR=2\r", kOk);
    EXPECT_NE(second.find("04"
                          "038121F3"
                          "0008"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("0C041F04400438043204350442\r\n"), std::string::npos) << second;

    // A sender that can't be coded as an address is reported by an exception, unlike a full
    // storage, which returns -1.
    EXPECT_THROW(phone_->newMessage("not a number", "x"), std::invalid_argument);
}

TEST_F(Model, LongMessageArrivesInPartsAsAsked) {
    // The stored message at a location, read as a client reads it: its concatenation element
    // as "reference/parts/part", and its text.
    auto part = [this](int index) {
        const std::string answer = ask("AT+CMGR=" + std::to_string(index) + "\r", kOk);
        // Announcements not read yet come before the answer.
        const size_t begin = answer.find("\r\n", answer.find("+CMGR:")) + 2;
        std::optional<pdu::ReadDeliver> read =
            pdu::parseDeliver(answer.substr(begin, answer.find('\r', begin) - begin));
        if (!read || !read->concatenation) return std::string("no part");
        const pdu::Concatenation &c = *read->concatenation;
        return std::to_string(c.reference) + "/" + std::to_string(c.parts) + "/" +
               std::to_string(c.part) + " " + read->text.substr(0, 3);
    };
    // 309 characters make three parts with either element: 153 + 153 + 3 with the 8-bit reference,
    // 152 + 152 + 5 with the 16-bit one. The first letters of a part tell which piece of the text
    // it holds.
    const std::string text = std::string(153, 'a') + std::string(153, 'b') + "ccc";

    // Part 3 first, part 2 lost, part 1 twice; numbers past the count passed over.
    EXPECT_EQ(phone_->newLongMessage("+123", text, LongMessage{.order = {3, 1, 1, 7}}),
              (std::vector<int>{1, 2, 3}));
    std::string announced = "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n\r\n+CMTI: \"SM\",3\r\n";
    EXPECT_EQ(client_->readUntil(announced, kWait), announced);
    EXPECT_EQ(part(1), "1/3/3 ccc");
    EXPECT_EQ(part(2), "1/3/1 aaa");
    EXPECT_EQ(part(3), "1/3/1 aaa");

    // The phone's next reference, its parts in order; with the 16-bit element, the next one
    // with both octets used; the options' order for newMessage().
    EXPECT_EQ(phone_->newLongMessage("+123", text, {}), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(part(4), "2/3/1 aaa");
    EXPECT_EQ(part(6), "2/3/3 ccc");
    EXPECT_EQ(
        phone_->newLongMessage("+123", text, LongMessage{.order = {}, .sixteenBitReference = true}),
        (std::vector<int>{7, 8, 9}));
    // 4099 is 0x1003: the low octet 3 is the third reference in turn, and the high octet 0x10
    // makes a reader that drops it fail.
    EXPECT_EQ(part(7), "4099/3/1 aaa");
    // From here newMessage() also splits long texts by these options. It returns the location of
    // the part stored first, which is part 3 because of the reversed order.
    phone_->setLongMessage(LongMessage{.order = {}, .reversed = true, .reference = 77});
    EXPECT_EQ(phone_->newMessage("+123", text), 10);
    EXPECT_EQ(part(10), "77/3/3 ccc");
    EXPECT_EQ(part(12), "77/3/1 aaa");

    // A text of one message takes no order.
    EXPECT_EQ(phone_->newLongMessage("+123", "short", LongMessage{.order = {2}}),
              std::vector<int>{13});
    EXPECT_EQ(part(13), "no part");
}

TEST_F(Model, FullStorageAnnouncesNothing) {
    open(Options{.storageCapacity = 1});
    EXPECT_EQ(phone_->newMessage("1", "a"), 1);
    EXPECT_EQ(phone_->newMessage("1", "b"), -1);
    // Reports have a storage of their own, so the full SM doesn't stop the first one. The second
    // finds SR full. The line must then carry exactly the two announcements of what was stored.
    EXPECT_EQ(phone_->statusReport(7, "1"), 1);
    EXPECT_EQ(phone_->statusReport(8, "1"), -1);
    EXPECT_EQ(client_->readFor(300ms), "\r\n+CMTI: \"SM\",1\r\n\r\n+CDSI: \"SR\",1\r\n");
}

}  // namespace
}  // namespace tarvo::sim
