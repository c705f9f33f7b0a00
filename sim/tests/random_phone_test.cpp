// The random phone as a client sees it on the line: the instrument must be right before it can
// judge a driver. Profiles are given exactly here (chances of 0 or 1000) so that each behaviour
// shows alone.
#include "tarvo_sim/random_phone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "client.h"
#include "sim_pdu.h"

namespace tarvo::sim {
namespace {

using namespace std::chrono_literals;
using test::Client;

// Checks the random phone from both sides: the text a client reads on the line, and the phone's
// own records of the lines it received. Each test builds a Bench with a chosen profile, writes
// commands, and compares the answers with lines() or messages(). Faults start only at
// beginFaults(). After calm() a test waits until the time it returns and drains the line, so that
// late output doesn't mix with the next answer. The last test needs no line and checks how names
// and seeds become profiles.
constexpr auto kWait = 2000ms;
// The leading and trailing line ends belong to the answer, so an exact comparison also catches a
// missing or doubled one.
const std::string kOk = "\r\nOK\r\n";

// A phone with this profile (sane until faults begin) and a client on its line.
struct Bench {
    // The phone comes first, because the client opens the device path that the phone provides. The
    // fixed default seed makes runs repeat the same draws.
    explicit Bench(RandomProfile profile, uint64_t seed = 7) {
        RandomPhoneOptions options;
        options.seed = seed;
        options.profile = profile;
        phone = std::make_unique<RandomPhone>(options);
        client = std::make_unique<Client>(phone->devicePath());
    }
    // Returns all the text read, not only up to the match. If the awaited text never comes, the
    // caller gets what did arrive after kWait, and its comparison fails with that text shown.
    std::string ask(std::string_view command, std::string_view until) {
        EXPECT_TRUE(client->write(command));
        return client->readUntil(until, kWait);
    }
    // Declared before the client, so it is destroyed after it: the client closes its end while the
    // phone still exists.
    std::unique_ptr<RandomPhone> phone;
    std::unique_ptr<Client> client;
};

// Runs without beginFaults(), so this is the plain dialogue. The serial inside an answer ties it
// to one command: AT+CGMI is the ninth line sent and gets Maker-9.
TEST(RandomPhone, AnswersTheDriversDialogueAndNamesEveryCommandInItsAnswer) {
    Bench bench({});
    ASSERT_TRUE(bench.client->ok());
    struct Exchange {
        const char *command;
        std::string answer;
    };
    // Serials count every line received, from 1.
    const Exchange exchanges[] = {
        {"ATZ\r", kOk},
        {"ATE0+CLIP=1\r", kOk},
        {"AT+CMGF=0\r", kOk},
        {"AT+CSMS=0\r", "\r\n+CSMS: 1,1,1\r\n" + kOk},
        {"AT+CNMI=1,1,0,2\r", kOk},
        {"AT+CPMS=?\r", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n" + kOk},
        {"AT+CPBR=17\r", "\r\n+CPBR: \"AT+CPBR=17\",7\r\n" + kOk},
        {"AT+CPBF=\"x\"\r", "\r\n+CPBF: \"AT+CPBF=\"x\"\",8\r\n" + kOk},
        {"AT+CGMI\r", "\r\nMaker-9\r\n" + kOk},
        {"AT+CGMM\r", "\r\nModel-10\r\n" + kOk},
        {"AT+CGSN\r", "\r\n350000000000011\r\n" + kOk},
        {"AT+CIMI\r", "\r\n250990000000012\r\n" + kOk},
        {"AT+CGMR\r", "\r\nRevision: Rev-13\r\n" + kOk},
        {"AT+CNUM\r", "\r\n+CNUM: \"\",\"+79000000014\",145\r\n" + kOk},
        {"AT+COPS?\r", "\r\n+COPS: 0,0,\"Op-15\"\r\n" + kOk},
        {"AT+CMGF?\r", "\r\n+CMGF: 0\r\n" + kOk},
        {"ATS3?\r", "\r\n013\r\n" + kOk},
        {"AT+CMUT=1\r", kOk},
        {"AT+CLVL=3\r", kOk},
        // Two messages were there from the start.
        {"AT+CPMS=\"SM\"\r", "\r\n+CPMS: 2,100,2,100,2,100\r\n" + kOk},
        {"AT+CMGR=3\r", "\r\n+CMS ERROR: 321\r\n"},
        {"AT+CLCC\r", kOk},
        {"AT+CHUP\r", kOk},
    };
    for (const Exchange &e : exchanges) {
        SCOPED_TRACE(e.command);
        // The whole expected answer is also the text waited for. A right answer ends the wait at
        // once, and extra text before it still fails the comparison.
        EXPECT_EQ(bench.ask(e.command, e.answer), e.answer);
    }
    // Pairs that a session uses once: two signals, two batteries, each different.
    const std::string csq1 = bench.ask("AT+CSQ\r", kOk);
    const std::string csq2 = bench.ask("AT+CSQ\r", kOk);
    const std::string cbc1 = bench.ask("AT+CBC\r", kOk);
    const std::string cbc2 = bench.ask("AT+CBC\r", kOk);
    EXPECT_TRUE(csq1.starts_with("\r\n+CSQ: ")) << csq1;
    EXPECT_TRUE(cbc1.starts_with("\r\n+CBC: ")) << cbc1;
    EXPECT_NE(csq1, csq2);
    EXPECT_NE(cbc1, cbc2);

    const std::vector<LineRecord> lines = bench.phone->lines();
    // The 4 are the two signal and two battery queries sent after the table.
    ASSERT_EQ(lines.size(), std::size(exchanges) + 4);
    // Index 8 is the ninth line, hence serial 9; the same step of one holds for the two checks
    // below.
    EXPECT_EQ(lines[8].value, "Maker-9");
    EXPECT_EQ(lines[12].value, "Rev-13");
    EXPECT_EQ(lines[13].value, "+79000000014");
    // The last four records are signal, signal, battery, battery, so the fourth from the end is
    // the first signal query.
    EXPECT_EQ("\r\n+CSQ: " + lines.end()[-4].value + "\r\n" + kOk, csq1);
    for (const LineRecord &line : lines) {
        // Holds for AT+CMGR=3 as well: an error that is the true answer to a command still counts
        // as answered.
        EXPECT_EQ(line.fate, Fate::Answered) << line.line;
        ASSERT_TRUE(line.written.has_value()) << line.line;
        EXPECT_GE(*line.written, line.received);
    }
}

// The form of this answer is part of the profile and applies from the start, without
// beginFaults(). Each form gets a phone of its own.
TEST(RandomPhone, AnswersTheCheckInItsForm) {
    const std::pair<CheckForm, std::string> forms[] = {
        {CheckForm::Value013, "\r\n013\r\n" + kOk},
        {CheckForm::Value13, "\r\n13\r\n" + kOk},
        {CheckForm::BareOk, kOk},
        {CheckForm::Error, "\r\nERROR\r\n"},
        {CheckForm::CmeError, "\r\n+CME ERROR: 4\r\n"},
        {CheckForm::Silent, ""},
    };
    for (const auto &[form, answer] : forms) {
        SCOPED_TRACE(checkFormName(form));
        Bench bench(RandomProfile{.check = form});
        ASSERT_TRUE(bench.client->write("ATS3?\r"));
        // Silence needs a timed read: readUntil() with an empty text would match at once and prove
        // nothing.
        EXPECT_EQ(
            answer.empty() ? bench.client->readFor(200ms) : bench.client->readUntil(answer, kWait),
            answer);
        // The other check's answer is a value on every phone.
        EXPECT_EQ(bench.ask("AT+CMGF?\r", kOk), "\r\n+CMGF: 0\r\n" + kOk);
    }
}

// Each fault, alone, on the line that comes after beginFaults(); the next line's answer always
// follows the faulty one's, as a phone answers one line at a time.
TEST(RandomPhone, EachFaultOnlyOnceFaultsBeginAndAnswersInOrder) {
    struct Case {
        const char *name;
        RandomProfile profile;
        std::string expected;  // to the first command, then the second
        // Least delay to be seen: from the start to the first answer, or, for refusals, from the
        // last answer to its second code. The unsolicited case doesn't use it.
        std::chrono::milliseconds atLeast;
    };
    const std::string first = "\r\n+CPBR: \"AT+CPBR=1\",1\r\n" + kOk;
    const std::string second = "\r\n+CPBR: \"AT+CPBR=2\",2\r\n" + kOk;
    // An empty expected text marks the cases whose answers vary; they are compared with the
    // phone's own records further down.
    const Case cases[] = {
        {"late", {.late = 1000, .maxLate = 1000ms}, first + second, 500ms},
        {"slow", {.slow = 1000}, first + second, 50ms},
        {"refused, then a second code", {.refuse = 1000, .secondCode = 1000}, "", 20ms},
        {"unsolicited inside", {.inside = 1000}, "", 0ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(c.profile);
        bench.phone->beginFaults();
        // Taken before the write, so the time measured can't come out shorter than the phone's own
        // delay.
        const auto start = RandomClock::now();
        // Both commands go in one write, so the second is already waiting while the first is held
        // back. That is what puts the order of answers to the test.
        ASSERT_TRUE(bench.client->write("AT+CPBR=1\rAT+CPBR=2\r"));
        // The late case allows delays of up to 1000 ms and so needs the longer window.
        const std::string got = bench.client->readFor(c.profile.late ? 1500ms : 600ms);
        const std::vector<LineRecord> lines = bench.phone->lines();
        ASSERT_EQ(lines.size(), 2u);
        if (!c.expected.empty()) {
            EXPECT_EQ(got, c.expected);
            EXPECT_GE(*lines[0].written - start, c.atLeast);
            EXPECT_GE(*lines[1].written, *lines[0].written);
            continue;
        }
        if (c.profile.refuse) {
            // Each refusal is followed by its second code: the first one's as the second line
            // came, before that line's answer; the last one's a moment later.
            EXPECT_TRUE(lines[0].secondCode);
            // The refusal itself is taken from the record, since its wording isn't fixed here. The
            // second code after each one is a plain OK.
            EXPECT_EQ(got, lines[0].answer + kOk + lines[1].answer + kOk);
            EXPECT_LE(*lines[0].secondWritten, *lines[1].written);
            EXPECT_LT(*lines[0].secondWritten - lines[1].received, 50ms);
            EXPECT_GE(*lines[1].secondWritten - *lines[1].written, c.atLeast);
        } else {
            // The normal answer must survive the insertion, and the greater length shows that
            // something was added to it.
            EXPECT_NE(lines[0].answer.find("\"AT+CPBR=1\",1"), std::string::npos);
            EXPECT_GT(lines[0].answer.size(), first.size()) << "an unsolicited line inside";
            EXPECT_EQ(got, lines[0].answer + lines[1].answer);
        }
    }
    // Ignored: nothing comes, and the line after is answered.
    Bench ignoring(RandomProfile{.ignore = 1000});
    // The timed read comes before the record is looked up, which gives the phone time to take in
    // the line.
    ignoring.phone->beginFaults();
    ASSERT_TRUE(ignoring.client->write("AT+CPBR=1\r"));
    EXPECT_EQ(ignoring.client->readFor(200ms), "");
    EXPECT_EQ(ignoring.phone->lines()[0].fate, Fate::Ignored);
}

TEST(RandomPhone, LineFatesDependOnTheSeedAndTheLineAloneAndCalmEndsThem) {
    // Chances are out of 1000, so 300 makes each of the three faults likely to show up among
    // twelve lines while leaving some lines normal.
    const RandomProfile some{.slow = 300, .ignore = 300, .refuse = 300};
    // Sends twelve numbered commands and returns one letter for each: i for ignored, o for a final
    // OK, r for any other ending. Two runs can then be compared as strings.
    auto fates = [&](uint64_t seed, bool checksBetween) {
        Bench bench(some, seed);
        bench.phone->beginFaults();
        std::string out;
        for (int i = 0; i < 12; ++i) {
            // If fates were drawn one after another from a single sequence, these extra lines
            // would shift the draws of the commands after them.
            if (checksBetween) bench.client->write("ATS3?\r");
            bench.client->write("AT+CPBR=" + std::to_string(i) + "\r");
        }
        bench.client->readFor(300ms);
        const RandomClock::time_point prompt = bench.phone->calm();
        // Answers still held back may come until this time. If it has already passed, the negative
        // duration makes the sleep return at once.
        std::this_thread::sleep_for(prompt - RandomClock::now());
        bench.client->readFor(100ms);
        // Calm: answered at once, truly.
        const std::string calm = bench.ask("AT+CPBR=99\r", kOk);
        // Only the start is compared, because the serial depends on the run: 13 without the
        // checks, 25 with them.
        EXPECT_TRUE(calm.starts_with("\r\n+CPBR: \"AT+CPBR=99\",")) << calm;
        for (const LineRecord &line : bench.phone->lines()) {
            // Leaves out the checks and the calm command, so both kinds of run give twelve
            // letters.
            if (line.command.starts_with("AT+CPBR=") && line.command != "AT+CPBR=99") {
                out += line.fate == Fate::Ignored ? 'i' : line.final == "OK" ? 'o' : 'r';
            }
        }
        return out;
    };
    const std::string one = fates(11, false);
    EXPECT_EQ(one.size(), 12u);
    EXPECT_EQ(fates(11, true), one) << "checks in between change nothing";
    // Without these two, a phone that never misbehaved would also pass the comparison above.
    EXPECT_NE(one.find('i'), std::string::npos) << one;
    EXPECT_NE(one.find('r'), std::string::npos) << one;
    EXPECT_NE(fates(12, false), one);
}

TEST(RandomPhone, EscapeDropsTheLineItStartsOnAPhoneLikePhonesim) {
    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts);
        Bench bench(RandomProfile{.escapeStartsLine = starts});
        // The escape stands in a literal of its own because a hex escape takes in every hex digit
        // that follows, and the A of ATS3 is one.
        ASSERT_TRUE(bench.client->write(std::string("\x1b") + "ATS3?\r"));
        EXPECT_EQ(bench.client->readFor(200ms), starts ? "" : "\r\n013\r\n" + kOk);
        EXPECT_EQ(bench.phone->lines()[0].fate, starts ? Fate::Dropped : Fate::Answered);
    }
}

TEST(RandomPhone, AnnouncedMessagesAreReadAsStoredAndLinesBelongToTheirExport) {
    Bench bench(RandomProfile{.unsolicitedEvery = 40ms});
    bench.phone->beginFaults();
    const std::string seen = bench.client->readFor(1500ms);
    const std::vector<StoredMessage> messages = bench.phone->messages();
    size_t announced = 0;
    // Moving one place past each match keeps the search from finding the same announcement again.
    for (size_t at = 0; (at = seen.find("+CMTI:", at)) != std::string::npos; ++at) ++announced;
    ASSERT_EQ(messages.size(), 2u + announced) << seen;
    EXPECT_FALSE(messages[1].announced.has_value()) << "there from the start";
    ASSERT_GT(messages.size(), 2u) << seen;
    // The first two messages were there from the start, so index 2 is the first one announced on
    // the line.
    const StoredMessage &message = messages[2];
    EXPECT_NE(seen.find("+CMTI: \"SM\"," + std::to_string(message.index)), std::string::npos);
    EXPECT_TRUE(message.announced.has_value());
    for (const std::string &number : bench.phone->callerNumbers()) {
        EXPECT_NE(seen.find("+CLIP: \"" + number + "\",145"), std::string::npos) << number;
    }
    const RandomClock::time_point prompt = bench.phone->calm();
    // The extra 100 ms and the read after it clear leftover unsolicited lines, which could
    // otherwise end up inside the answers parsed below.
    std::this_thread::sleep_for(prompt - RandomClock::now() + 100ms);
    bench.client->readFor(100ms);

    // Lines received between beginExport(3) and endExport() are recorded with epoch 3; the AT sent
    // afterwards must show 0.
    bench.phone->beginExport(3);
    bench.ask("AT+CPMS=\"SM\"\r", kOk);
    const std::string read = bench.ask("AT+CMGR=" + std::to_string(message.index) + "\r", kOk);
    bench.phone->endExport();
    bench.ask("AT\r", kOk);
    // The search starts at 2 to skip the line end that opens the answer. It finds the end of the
    // header line, and the PDU runs from there to the next line end.
    const size_t pduStart = read.find("\r\n", 2) + 2;
    std::optional<pdu::ReadDeliver> deliver =
        pdu::parseDeliver(read.substr(pduStart, read.find("\r\n", pduStart) - pduStart));
    ASSERT_TRUE(deliver.has_value()) << read;
    EXPECT_EQ(deliver->originator.digits, message.number);
    EXPECT_EQ(deliver->text, message.text);
    const std::vector<LineRecord> lines = bench.phone->lines();
    // Nothing was sent before the export, so the records are exactly the selection, the read and
    // the closing AT.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].epoch, 3);
    EXPECT_EQ(lines[1].epoch, 3);
    EXPECT_EQ(lines[1].value, message.number + " " + message.text);
    EXPECT_EQ(lines[2].epoch, 0);
}

TEST(RandomPhone, ProfilesFollowTheBehavioursAllowed) {
    EXPECT_EQ(behavioursNamed("late,second-code"), BehaviourLate | BehaviourSecondCode);
    EXPECT_EQ(behavioursNamed("all"), kAllBehaviours);
    EXPECT_EQ(behavioursNamed(behaviourNames(kAllBehaviours)), kAllBehaviours);
    // One unknown name rejects the whole list, even though "late" is valid.
    EXPECT_FALSE(behavioursNamed("late,sometimes").has_value());
    EXPECT_EQ(checkFormNamed("cme-error"), CheckForm::CmeError);
    int faulty = 0;
    for (uint64_t seed = 1; seed <= 50; ++seed) {
        RandomPhoneOptions options{.seed = seed, .behaviours = 0};
        const RandomProfile none = drawProfile(options);
        EXPECT_EQ(none.check, CheckForm::Value013);
        // Adding everything up lets one comparison show that no fault has a chance and no
        // unsolicited line is due.
        EXPECT_EQ(none.late + none.slow + none.ignore + none.refuse + none.secondCode +
                      none.inside + static_cast<int>(none.unsolicitedEvery.count()),
                  0);
        // Both profiles come from the same seed, so a behaviour left out must not shift the values
        // drawn for the rest.
        options.behaviours = kAllBehaviours & ~BehaviourLate;
        const RandomProfile noLate = drawProfile(options);
        options.behaviours = kAllBehaviours;
        const RandomProfile all = drawProfile(options);
        EXPECT_EQ(noLate.late, 0);
        EXPECT_EQ(noLate.refuse, all.refuse) << "leaving one out keeps the others";
        faulty += all.late > 0 && all.secondCode > 0;
    }
    // At least one of the 50 seeds must draw both faults; otherwise the checks above could pass
    // with profiles that are always quiet.
    EXPECT_GT(faulty, 0);
}

}  // namespace
}  // namespace tarvo::sim
