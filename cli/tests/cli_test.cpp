// The tarvo program against the simulated phone program tarvo-phone, both run as separate
// processes, the way a script or a CI job uses them.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "client.h"
#include "process.h"
#include "ser2net_server.h"
#include "tarvo_sim/sim_phone.h"
#include "tool_process.h"

namespace tarvo::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::Tool;

// The longest a test waits for a process to end or for a text to appear. The waits end as soon as
// that happens, so a generous value costs time only when something fails.
constexpr auto kWait = 15s;

// A delivery report stored on the phone, octet by octet (TS 23.040 9.2.2.3).
const std::string kStoredReport =
    "00"              // no service-centre address
    "06"              // SMS-STATUS-REPORT, no more messages to send
    "07"              // TP-MR 7
    "0381"            // recipient: 3 digits, type unknown
    "21F3"            // 123
    "62216141200000"  // service-centre time stamp 2026-12-16 14:02:00 +00
    "62216141200000"  // discharge time
    "00";             // TP-ST: received by the recipient

// A Russian text of `sentences` numbered sentences of 40 characters each, so that parts joined
// in the wrong order show.
std::string RussianText(int sentences) {
    // Two digits keep the sentences equally long up to number 99. The tests rely on the totals: 4
    // sentences are 160 characters, 10 are 400 and 14 are 560, which at 67 characters to a UCS2
    // part make 3, 6 and 9 parts.
    std::string text;
    for (int i = 1; i <= sentences; ++i) {
        text += "Это фраза " + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                " длинного текста по-русски. ";
    }
    return text;
}

// Parses without exceptions: a line that is not JSON fails the test by the check below but stays
// in the result as a discarded value, so that the number of lines still matches the output.
std::vector<json> JsonLines(const std::string &out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(json::parse(line, nullptr, false));
        EXPECT_FALSE(lines.back().is_discarded()) << "not JSON: " << line;
    }
    return lines;
}

// A file that cannot be opened gives an empty text, which the caller's own checks then report.
std::string ReadFile(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test gets a phone process of its own. Every run of tarvo is a new process as well, so what
// lasts from one run to the next within a test is the phone's state: its stored messages, its
// settings and the message references it counts up.
class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Quick calls and reports; incoming calls ring once unless told again.
        phone_ = std::make_unique<sim::test::Process>(
            TARVO_PHONE,
            std::vector<std::string>{"--dialing", "200", "--alerting", "200", "--report-delay",
                                     "300", "--ring-interval", "60000"});
        ASSERT_TRUE(phone_->started());
        // The first line the phone prints is the path of its terminal, which the tool then opens
        // as its port.
        port_ = phone_->readLine(5000ms);
        ASSERT_EQ(port_.rfind("/dev/pts/", 0), 0u) << port_;
        // The process number keeps test programs that run side by side from sharing a log. An old
        // file of that name is removed, as the tests search the log from its beginning.
        log_ = ::testing::TempDir() + "tarvo-cli-log-" + std::to_string(::getpid());
        ::unlink(log_.c_str());
    }
    void TearDown() override { ::unlink(log_.c_str()); }

    // The exit statuses that the tests expect: 0 done, 1 refused or failed, 2 bad input, 3 port
    // not opened or line lost, 4 time run out, 130 interrupted.
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // Runs tarvo on the phone's port to its end.
    Result run(std::vector<std::string> args, const std::string &input = {}) {
        // The port goes before the command's name. The list is the function's own copy, so the
        // caller's stays as it was.
        args.insert(args.begin(), {"--port", port_});
        Tool tool(args, input);
        const int status = tool.wait(kWait);
        return {status, tool.out(), tool.err()};
    }
    // What the phone received from now on, from its traffic trace ("<<" lines).
    size_t traceMark() const { return phone_->errors().size(); }
    // A mark is the length of the trace at some moment, and it stays valid because the trace only
    // grows. The trace writes a carriage return as a backslash and an r, which is why the expected
    // strings end in "\\r".
    std::string receivedSince(size_t mark) const {
        std::string received;
        std::istringstream in(phone_->errors().substr(mark));
        for (std::string line; std::getline(in, line);) {
            if (line.find(" << ") != std::string::npos) received += line + "\n";
        }
        return received;
    }
    // Returns without waiting for the effect. A test that depends on the event must follow it with
    // waitForPhone() or settle().
    void play(const std::string &command) { phone_->command(command); }
    // Waits until the phone's trace holds `needle` after `mark` (a traceMark()): what it wrote
    // shows as ">> ...", what it received as "<< ...".
    void waitForPhone(const std::string &needle, size_t mark = 0) {
        // Looks every 10 ms. The search is made once more after the loop, so a text that came
        // during the last sleep still counts.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (phone_->errors().find(needle, mark) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // An ASSERT in a helper function leaves that function alone: the test itself goes on after
        // a failure here.
        ASSERT_NE(phone_->errors().find(needle, mark), std::string::npos) << needle;
    }

    // Waits until the phone has taken every event played so far: events and the line are
    // handled apart, and only its complaint about a marker played after them shows it.
    void settle() {
        // Each marker is new ("mark1", "mark2"), because the trace is searched from its start: a
        // marker used twice would be found at once from its first use.
        const std::string marker = "mark" + std::to_string(++marks_);
        play(marker);
        waitForPhone("unknown command or wrong arguments: " + marker);
    }

    std::unique_ptr<sim::test::Process> phone_;
    std::string port_;
    std::string log_;
    // How many markers settle() has played in this test.
    int marks_ = 0;
};

// The cases run in order on one phone and build on each other: info, list and read need the two
// messages stored here, and the deletes take them away afterwards. A new case that needs a stored
// message belongs before the deletes.
TEST_F(ToolTest, EveryCommandInBothOutputModes) {
    play("sms 555 first");
    play("sms 556 second");
    // The messages are stored in the order played, so the notice for location 2 means that
    // location 1 is filled too.
    waitForPhone("+CMTI: \"SM\",2");
    struct Case {
        std::vector<std::string> args;
        bool json;
        std::string expect;  // text: a part of the output; JSON: the kind of the last line
    };
    // An empty expectation leaves the exit status and, with --json, the form of each line to be
    // checked. It stands where the output cannot be foretold, as with ports, whose devices depend
    // on the machine, and where no event is played, as with watch.
    const Case cases[] = {
        {{"info"}, false, "SM  2 of 30 used"},
        {{"info"}, true, "storage"},
        {{"list", "sm"}, false, "SM 2: message from 556: second"},
        {{"list"}, true, "storage"},  // every storage, MT last
        {{"read", "SM", "1"}, false, "SM 1: message from 555: first"},
        {{"read", "SM", "1"}, true, "message"},
        {{"delete", "SM", "1"}, false, "deleted SM 1"},
        {{"delete", "SM", "2"}, true, "deleted"},
        {{"send", "123", "hello"}, false, "sent to 123, reference 1"},
        {{"send", "+123", "-"}, true, "sent"},
        {{"dial", "123", "--hold", "0.5"}, false, "call hung up"},
        {{"dial", "123", "--hold", "0.5"}, true, "call-result"},
        {{"hangup"}, false, "hung up"},
        {{"hangup"}, true, "hangup"},
        {{"dtmf", "12#a"}, false, "sent tones 12#A"},
        {{"dtmf", "5", "--duration", "2"}, true, "dtmf"},
        {{"mute", "on"}, false, "microphone muted"},
        {{"mute", "off"}, true, "mute"},
        {{"volume", "3"}, false, "loudspeaker level 3"},
        {{"volume", "0"}, true, "volume"},
        {{"watch", "--for", "0.3"}, false, ""},
        {{"watch", "--for", "0.3"}, true, ""},
        {{"ports"}, false, ""},
        {{"ports"}, true, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (c.json) args.push_back("--json");
        const std::string name = testing::PrintToString(args);
        SCOPED_TRACE(name);
        // Each case is given the same input; the text "-" of one send is what asks for it.
        Result result = run(args, "from standard input\n");
        EXPECT_EQ(result.status, 0) << result.err;
        if (!c.json) {
            EXPECT_NE(result.out.find(c.expect), std::string::npos) << result.out;
            continue;
        }
        // Several lines may come, as for list, which prints one for each storage and message; each
        // must have a kind, and the last is compared.
        std::vector<json> lines = JsonLines(result.out);
        for (const json &line : lines) EXPECT_TRUE(line.contains("kind")) << line;
        if (c.expect.empty()) continue;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["kind"], c.expect) << result.out;
    }
    // What the commands asked of the phone.
    const std::string received = receivedSince(0);
    // The tones of "12#a" go out one command each, with the letter in upper case. The number after
    // the comma is the duration, 1 unless --duration gives another. The trace is searched as a
    // whole, so the order of the commands is not checked.
    for (const char *command :
         {"AT+CMGD=1\\r", "AT+CMGD=2\\r", "AT+VTS=1,1\\r", "AT+VTS=A,1\\r", "AT+VTS=5,2\\r",
          "AT+CMUT=1\\r", "AT+CMUT=0\\r", "AT+CLVL=3\\r", "ATD123;\\r", "AT+CHUP\\r"}) {
        EXPECT_NE(received.find(command), std::string::npos) << command;
    }

    // The port may come from the environment.
    Tool fromEnvironment({"info", "--json"}, {}, {"TARVO_PORT=" + port_});
    // Started without run(), which would put --port on the command line and hide whether the
    // variable is read.
    EXPECT_EQ(fromEnvironment.wait(kWait), 0) << fromEnvironment.err();
    // One line for each of the phone's storages SM, ME and MT.
    EXPECT_EQ(JsonLines(fromEnvironment.out()).size(), 3u);
}

// Three sends on one phone: a report of success, a report of failure and no report. The phone
// numbers its messages 1, 2, 3 across the runs, so a send added in between would shift the
// references expected below.
TEST_F(ToolTest, SendWaitsForItsDeliveryReport) {
    Result sent = run({"send", "123", "Привет", "--report", "--wait-report", "10", "--json"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    std::vector<json> lines = JsonLines(sent.out);
    // The result of the send comes first and the report after it; the reference ties the two
    // together.
    ASSERT_EQ(lines.size(), 2u) << sent.out;
    EXPECT_EQ(lines[0]["kind"], "sent");
    EXPECT_EQ(lines[0]["report"], true);
    EXPECT_EQ(lines[1]["kind"], "report");
    EXPECT_EQ(lines[1]["reference"], lines[0]["reference"]);
    EXPECT_EQ(lines[1]["number"], "123");
    EXPECT_EQ(lines[1]["delivered"], true);
    // The time is the moment of the run, so its form is checked and not its value: date, time and
    // the offset from UTC with a colon, as in +03:00.
    EXPECT_TRUE(std::regex_match(lines[1]["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << lines[1]["time"];
    // The PDU went out as UCS2 (TP-DCS 08) with the text's code units.
    EXPECT_NE(phone_->errors().find("08470C041F04400438043204350442"), std::string::npos);

    // A report that says "not delivered" (TP-ST 0x41, permanent error), and none at all.
    play("report-delay 60000");
    // With the phone's own report put off by 60 s, the one played by hand is the first to come
    // within the 10 s that the tool waits.
    Tool failing({"--port", port_, "send", "123", "hi", "--wait-report", "10"});
    // The report names reference 2, so it is played once the tool has shown that the message got
    // that number.
    ASSERT_TRUE(failing.waitForOut("reference 2", kWait)) << failing.err();
    play("report 2 123 65");
    // The message was sent, yet the status is 1: with --wait-report the outcome of the delivery
    // counts.
    EXPECT_EQ(failing.wait(kWait), 1);
    EXPECT_NE(failing.out().find("report for 123: reference 2, failed (status 65)"),
              std::string::npos)
        << failing.out();
    EXPECT_NE(failing.err().find("not delivered"), std::string::npos) << failing.err();

    // The report delay of 60 s still holds, so half a second passes without a report, and the run
    // ends as a time-out.
    Result silent = run({"send", "123", "hi", "--wait-report", "0.5"});
    EXPECT_EQ(silent.status, 4);
    EXPECT_NE(silent.err.find("no delivery report for reference 3"), std::string::npos)
        << silent.err;
}

// Plays the same events for each output mode. The count of 4 ends watch as soon as they are shown;
// the 10 s are the limit should one be missing.
TEST_F(ToolTest, WatchPrintsWhatThePhoneReports) {
    for (bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        std::vector<std::string> args{"--port", port_, "watch", "--count", "4", "--for", "10"};
        if (asJson) args.push_back("--json");
        Tool watch(args);
        // The tool writes "watching" to standard error when it is ready. An event played before
        // that might come too early to be shown.
        ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
        // One call makes two events, the ring and the caller's number. The fixture's ring interval
        // of 60 s keeps a second ring from taking a place in the count.
        play("ring +7123");
        play("stop");
        play("sms +7999 Привет, мир");
        play("report 5 123");
        ASSERT_EQ(watch.wait(kWait), 0) << watch.err();
        const std::string out = watch.out();
        if (!asJson) {
            // Each expected line starts with the space that follows the time, which differs from
            // run to run. The sender was played as +7999 and is shown without the plus, while the
            // caller keeps it.
            for (const char *line :
                 {" ring\n", " caller +7123\n", " message from 7999: Привет, мир\n",
                  " report for 123: reference 5, delivered (status 0)\n"}) {
                EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
            }
            continue;
        }
        // Four kinds from a count of four mean that each event came exactly once; a repeated kind
        // would leave the map smaller.
        std::map<std::string, json> byKind;
        for (const json &line : JsonLines(out)) byKind[line["kind"]] = line;
        ASSERT_EQ(byKind.size(), 4u) << out;
        EXPECT_EQ(byKind["caller"]["number"], "+7123");
        EXPECT_EQ(byKind["message"]["number"], "7999");
        EXPECT_EQ(byKind["message"]["text"], "Привет, мир");
        EXPECT_EQ(byKind["message"]["type"], "deliver");
        EXPECT_EQ(byKind["report"]["reference"], 5);
        EXPECT_EQ(byKind["report"]["delivered"], true);
    }
    // Fewer events than asked for within the time: a time-out.
    Result few = run({"watch", "--count", "1", "--for", "0.3"});
    // The time running out is a failure here because --count asked for an event; without --count
    // it is the normal end of watch.
    EXPECT_EQ(few.status, 4);
    EXPECT_NE(few.err.find("0 of 1 events"), std::string::npos) << few.err;
}

// The numbers beside the lines are the locations that the messages take, in the order played. The
// delete then leaves a gap at 3, and list must go on past it to 4.
TEST_F(ToolTest, ListShowsMessagesReportsAndSkipsEmptySlots) {
    play("sms +7123 Привет");           // SM 1
    play("store SM " + kStoredReport);  // SM 2
    play("sms 555 to be deleted");      // SM 3
    play("sms 556 last");               // SM 4
    waitForPhone("+CMTI: \"SM\",4");
    ASSERT_EQ(run({"delete", "SM", "3"}).status, 0);

    Result listed = run({"list", "SM", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<json> lines = JsonLines(listed.out);
    // The line for the storage and three messages.
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    // Compared as parsed objects: the order of the fields does not matter, but a field too many or
    // too few fails the test.
    EXPECT_EQ(lines[0], json::parse(R"({"kind":"storage","storage":"SM","used":3,"total":30})"));
    EXPECT_EQ(lines[1], json::parse(R"({"kind":"message","storage":"SM","index":1,
                                        "type":"deliver","number":"7123","text":"Привет"})"));
    // The values come from kStoredReport: reference 7, recipient 123 and status 0.
    EXPECT_EQ(lines[2], json::parse(R"({"kind":"report","storage":"SM","index":2,"number":"123",
                                        "reference":7,"status":0,"delivered":true,
                                        "meaning":"delivered"})"));
    // The messages keep their locations after the delete; the last one is still at 4.
    EXPECT_EQ(lines[3]["index"], 4);
    EXPECT_EQ(lines[3]["text"], "last");
}

TEST_F(ToolTest, WatchShowsThePartsOfALongMessageAsOneAndAnIncompleteOneMarked) {
    // A UCS2 part of a long message holds 67 characters, so 160 make parts of 67, 67 and 26. In
    // the 7-bit alphabet a part holds 153, so each letter of the second text fills one part.
    const std::string whole = RussianText(4);  // 160 characters: 3 parts of UCS2
    // 3 parts of the 7-bit alphabet, the second of which never comes.
    const std::string gap = std::string(153, 'a') + std::string(153, 'b') + std::string(10, 'c');
    // Both passes use the same phone, whose concatenation references go on counting, so the
    // patterns below accept any number.
    for (bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        // Two events are counted: the joined message and the incomplete one. The parts are not
        // counted one by one, or watch would end before the first message was whole.
        std::vector<std::string> args{"--port", port_, "watch", "--count", "2", "--for", "20"};
        if (asJson) args.push_back("--json");
        Tool watch(args);
        ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
        // The parts arrive as 3, 1, 2; the text must still come out as 1, 2, 3.
        play("parts 3,1,2");
        play("sms +7999 " + whole);
        play("parts 1,3");
        play("sms +7998 " + gap);
        // Eight more sets that wait for their second part: the last of them needs the place
        // of the oldest set held, which then comes out as it is.
        play("parts 1");
        // Each text of 200 characters needs two parts, 153 and 47, of which just the first comes.
        // The set from 7998 and seven of these fill eight places, so the eighth pushes 7998 out.
        // The message from 7999 was complete by then and holds no place.
        for (int i = 0; i < 8; ++i)
            play("sms +7" + std::to_string(i) + " " + std::string(200, 'f'));
        play("parts in-order");
        ASSERT_EQ(watch.wait(kWait), 0) << watch.err();
        const std::string out = watch.out();
        if (!asJson) {
            EXPECT_TRUE(std::regex_search(
                out, std::regex(" message from 7999 \\(3 parts, concatenation reference \\d+\\): " +
                                whole + "\n")))
                << out;
            // The two parts stand next to each other in the text, and nothing marks the gap there:
            // it is the words before the text that say which parts came.
            EXPECT_TRUE(std::regex_search(
                out, std::regex(" incomplete message from 7998 \\(parts 1, 3 of 3, "
                                "concatenation reference \\d+\\): a{153}c{10}\n")))
                << out;
            continue;
        }
        const std::vector<json> lines = JsonLines(out);
        ASSERT_EQ(lines.size(), 2u) << out;
        const json &joined = lines[0];
        EXPECT_EQ(joined["kind"], "message");
        EXPECT_EQ(joined["number"], "7999");
        EXPECT_EQ(joined["text"], whole);
        EXPECT_EQ(joined["parts"], 3);
        // The part numbers are listed in rising order, not as they arrived.
        EXPECT_EQ(joined["received"], json::parse("[1,2,3]"));
        EXPECT_EQ(joined["complete"], true);
        ASSERT_EQ(joined["locations"].size(), 3u);
        // The phone stored part 3 first.
        EXPECT_LT(joined["locations"][2]["index"], joined["locations"][0]["index"]);
        EXPECT_EQ(joined["locations"][0]["storage"], "SM");
        const json &incomplete = lines[1];
        EXPECT_EQ(incomplete["number"], "7998");
        EXPECT_EQ(incomplete["text"], std::string(153, 'a') + std::string(10, 'c'));
        EXPECT_EQ(incomplete["received"], json::parse("[1,3]"));
        EXPECT_EQ(incomplete["complete"], false);
        EXPECT_EQ(incomplete["locations"].size(), 2u);
        EXPECT_EQ(incomplete["locations"][1]["part"], 3);
        // Two long messages differ in their concatenation reference.
        EXPECT_NE(incomplete["concatenation_reference"], joined["concatenation_reference"]);
    }
}

TEST_F(ToolTest, WatchShowsWhenItsTimeIsUpALongMessageStillMissingParts) {
    // Without --count the three seconds are the normal end, hence status 0, and what is still held
    // is printed before the tool exits.
    Tool watch({"--port", port_, "watch", "--for", "3", "--json"});
    ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
    play("parts 1");
    play("sms +7998 " + std::string(200, 'g'));
    play("parts in-order");
    ASSERT_EQ(watch.wait(kWait), 0) << watch.err();
    const std::vector<json> lines = JsonLines(watch.out());
    ASSERT_EQ(lines.size(), 1u) << watch.out();
    EXPECT_EQ(lines[0]["complete"], false);
    EXPECT_EQ(lines[0]["received"], json::parse("[1]"));
    // The second part, 47 characters long, never came, so the text ends with the first 153.
    EXPECT_EQ(lines[0]["text"], std::string(153, 'g'));
}

// Fills six locations so that each form a listing can take occurs once: a complete set, an
// incomplete one, a second copy of a part and a message without parts.
TEST_F(ToolTest, ListJoinsStoredPartsAndReadSaysWhichPartALocationIs) {
    const std::string whole = RussianText(4);
    play("parts reverse");
    play("sms +7999 " + whole);  // SM 1 to 3: parts 3, 2, 1
    // The phone delivers part 2 twice and part 1 not at all. Of the 173 characters played below,
    // part 2 holds the last 20, the letters e.
    play("parts 2,2");
    play("sms +7998 " + std::string(153, 'd') + std::string(20, 'e'));  // SM 4 and 5: part 2
    play("parts in-order");
    play("sms 555 short");  // SM 6
    waitForPhone("+CMTI: \"SM\",6");

    Result listed = run({"list", "SM", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::vector<json> lines = JsonLines(listed.out);
    // The line for the storage and four entries for the six locations, as the first entry takes
    // three of them.
    ASSERT_EQ(lines.size(), 5u) << listed.out;
    // The index is the location of part 1, which is 3. The locations follow the part numbers and
    // so run 3, 2, 1, while the entry's place in the listing comes from its first location.
    EXPECT_EQ(lines[1], json::parse(R"({"kind":"message","storage":"SM","index":3,
        "type":"deliver","number":"7999","text":")" +
                                    whole + R"(",
        "concatenation_reference":1,"parts":3,"received":[1,2,3],"complete":true,
        "locations":[{"part":1,"storage":"SM","index":3},{"part":2,"storage":"SM","index":2},
                     {"part":3,"storage":"SM","index":1}]})"));
    EXPECT_EQ(lines[2], json::parse(R"({"kind":"message","storage":"SM","index":4,
        "type":"deliver","number":"7998","text":"eeeeeeeeeeeeeeeeeeee",
        "concatenation_reference":2,"parts":2,"received":[2],"complete":false,
        "locations":[{"part":2,"storage":"SM","index":4}]})"));
    // The second copy of a part is shown by itself, so that no location is hidden.
    EXPECT_EQ(lines[3], json::parse(R"({"kind":"message","storage":"SM","index":5,
        "type":"deliver","number":"7998","text":"eeeeeeeeeeeeeeeeeeee",
        "concatenation_reference":2,"part":2,"parts":2})"));
    // A message without a concatenation header has none of the fields about parts.
    EXPECT_EQ(lines[4], json::parse(R"({"kind":"message","storage":"SM","index":6,
        "type":"deliver","number":"555","text":"short"})"));

    Result text = run({"list", "SM"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The whole output is compared, so a location left out or shown twice would fail. The joined
    // message names its locations in part order, hence "3, 2, 1".
    EXPECT_EQ(text.out,
              "SM  6 of 30 used\n"
              "SM 3, 2, 1: message from 7999 (3 parts, concatenation reference 1): " +
                  whole +
                  "\n"
                  "SM 4: incomplete message from 7998 (part 2 of 2, concatenation "
                  "reference 2): eeeeeeeeeeeeeeeeeeee\n"
                  "SM 5: message from 7998 (part 2 of 2, concatenation reference 2): "
                  "eeeeeeeeeeeeeeeeeeee\n"
                  "SM 6: message from 555: short\n");

    // Part 3 holds the last 26 characters: 160 = 2 x 67 + 26.
    Result read = run({"read", "SM", "1"});
    EXPECT_EQ(read.status, 0) << read.err;
    // Shows the location as it is stored, with nothing joined. Part 3 begins at character 134,
    // which is 14 characters into the fourth sentence and so in the middle of a word. The space at
    // the end of the text is kept.
    EXPECT_EQ(read.out,
              "SM 1: message from 7999 (part 3 of 3, concatenation reference 1): линного текста "
              "по-русски. \n");
    Result readJson = run({"read", "SM", "1", "--json"});
    EXPECT_EQ(JsonLines(readJson.out),
              std::vector<json>{json::parse(R"({"kind":"message","storage":"SM","index":1,
                  "type":"deliver","number":"7999","text":"линного текста по-русски. ",
                  "concatenation_reference":1,"part":3,"parts":3})")})
        << readJson.out;
}

// An interrupted run must still end in order: the call hung up, the log complete and the port
// released.
TEST_F(ToolTest, InterruptEndsWatchAndHangsUpADialledCall) {
    {
        // Without --for or --count, this watch would go on until it is interrupted.
        Tool watch({"--port", port_, "watch"});
        ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
        watch.signal(SIGINT);
        // 130 is the shell's number for an end by SIGINT, 128 + 2. The tool gives it for SIGTERM
        // too, as the loop below expects.
        EXPECT_EQ(watch.wait(kWait), 130);
        EXPECT_NE(watch.err().find("interrupted"), std::string::npos) << watch.err();
    }
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ::unlink(log_.c_str());
        // The trace still holds the hang-up of the first pass. Without the mark, the second pass
        // would find that one.
        const size_t mark = traceMark();
        Tool dial({"--port", port_, "--log", log_, "dial", "123"});
        // The signal has to come after the call is placed, or there would be no call to hang up.
        ASSERT_TRUE(dial.waitForOut("the phone has placed the call", kWait)) << dial.err();
        dial.signal(signal);
        EXPECT_EQ(dial.wait(kWait), 130);
        EXPECT_NE(dial.out().find("call hung up"), std::string::npos) << dial.out();
        EXPECT_NE(dial.err().find("the call was hung up"), std::string::npos) << dial.err();
        EXPECT_NE(receivedSince(mark).find("AT+CHUP"), std::string::npos);
        // The traffic log holds the hang-up and the phone's answer to it.
        const std::string log = ReadFile(log_);
        // The answer is searched for from the hang-up on, because earlier commands have left an OK
        // in the log too.
        const size_t hangUp = log.find(">> AT+CHUP");
        ASSERT_NE(hangUp, std::string::npos) << log;
        EXPECT_NE(log.find("OK", hangUp), std::string::npos) << log;
        // The context is closed: the port is free for the next run.
        EXPECT_EQ(run({"info"}).status, 0);
    }
}

// Each case must end with its status and message, print no result, and leave the phone untouched,
// apart from what opening the port sends.
TEST_F(ToolTest, BadInputIsRefusedBeforeAnythingReachesThePhone) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        bool opensPort;  // the port is opened (to learn the phone's storages)
    };
    // The limits come from the size of a part. Eight parts hold 8 x 153 = 1224 characters of the
    // 7-bit alphabet or 8 x 67 = 536 of UCS2, so 1225 and 560 both need a ninth. "AT" with 254
    // letters is 256 characters, one more than a command may have.
    const Case cases[] = {
        {{"--port", "/dev/tarvo-no-such-port", "info"}, 3, "does not exist", false},
        {{"read", "XY", "1"}, 2, "unknown storage \"XY\": the phone has SM, ME, MT", true},
        {{"list", "SM", "TOOLONG"}, 2, "unknown storage \"TOOLONG\"", false},
        {{"send", "123", "hi 😀"}, 2, "\"😀\" (U+1F600)", false},
        // Past 8 parts, in either alphabet.
        {{"send", "123", "-"}, 2, "1225 characters long and would take 9 messages", false},
        {{"send", "123", RussianText(14)},
         2,
         "560 characters long and would take 9 messages; it can go in at most 8 parts",
         false},
        {{"send", "12;3", "hi"}, 2, "\";\" (U+003B)", false},
        {{"dial", "12;3"}, 2, "cannot be dialled", false},
        {{"volume", "5"}, 2, "5 not in range", false},
        {{"frobnicate"}, 2, "frobnicate", false},
        // Every command is checked before any is sent.
        {{"at", "AT+CSQ", "AT\r+CMGD=1"},
         2,
         "command \"AT\\r+CMGD=1\" holds control characters (a line end would send a "
         "command of its own): U+000D",
         false},
        {{"at", "AT", "AT+CPBF=\"😀\""}, 2, "\"😀\" (U+1F600)", false},
        {{"at", "-"}, 2, "\" does not start with AT", false},
        {{"at", "AT" + std::string(254, 'E')}, 2, "is 256 characters long; at most 255", false},
        {{"at", "--timeout", "601", "AT"}, 2, "at most 600 s", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const size_t mark = traceMark();
        std::vector<std::string> args = c.args;
        // A case that brings its own port starts with "--port"; the others get the phone's.
        if (args[0] != "--port") args.insert(args.begin(), {"--port", port_});
        // Each case has 1225 characters waiting on its standard input. The send with "-" takes
        // them as a text one character too long, and at with "-" as a command that does not start
        // with AT.
        Tool tool(args, std::string(1225, 'x'));
        EXPECT_EQ(tool.wait(kWait), c.status) << tool.err();
        EXPECT_NE(tool.err().find(c.message), std::string::npos) << tool.err();
        // The reasons go to standard error, so a script that reads standard output gets nothing it
        // could take for a result.
        EXPECT_EQ(tool.out(), "");
        const std::string received = receivedSince(mark);
        // Opening the port sends commands of its own, so the trace is not empty in such a case.
        // What must be missing is AT+CMGR, the reading of a message.
        if (c.opensPort) {
            EXPECT_EQ(received.find("AT+CMGR"), std::string::npos) << received;
        } else {
            EXPECT_EQ(received, "");
        }
    }

    {  // A port that another program holds.
        // Holds the terminal until the end of this block; the check that follows needs it free
        // again.
        sim::test::Client holder(port_);
        ASSERT_TRUE(holder.ok());
        Result held = run({"info"});
        EXPECT_EQ(held.status, 3);
        EXPECT_NE(held.err.find("is in use by another program"), std::string::npos) << held.err;
    }

    // A port this user may not open: the phone's terminal, for an unprivileged user. Only
    // root can make that user here.
    if (::getuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0) {
        // The wrapper runs the tool under another user and group. Clearing the further groups
        // matters: one kept from root might still give access to the terminal.
        Tool stranger({"--port", port_, "info"}, {}, {"ASAN_OPTIONS=detect_leaks=0"},
                      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        // 126 and 127: that user cannot even run the program from this build folder.
        const int status = stranger.wait(kWait);
        if (status != 126 && status != 127) {
            EXPECT_EQ(status, 3);
            EXPECT_NE(stranger.err().find("no permission to open it"), std::string::npos)
                << stranger.err();
        }
    }

    // No port at all.
    Tool noPort({"info"});
    // Started without run(), which would add the port. A missing port counts as bad input, status
    // 2, not as a port that failed to open, status 3.
    EXPECT_EQ(noPort.wait(kWait), 2);
    EXPECT_NE(noPort.err().find("no port given"), std::string::npos) << noPort.err();
}

// Goes from a phone that answers everything to one that answers nothing. The refusals add up, so
// the order of the three stages matters.
TEST_F(ToolTest, StatusTellsWhatThePhoneIsSetToAndLeavesWhatItRefusesUnknown) {
    for (const char *event : {"signal 25 3", "register roaming", "operator Билайн", "battery 42"}) {
        play(event);
    }
    // The events do not pass over the serial line, so without this wait status might still read
    // the old values.
    settle();
    Result text = run({"status"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The strength in dBm is -113 + 2 x rssi, so 25 gives -63. The output is compared whole, the
    // order of its lines included.
    EXPECT_EQ(text.out,
              "maker: Tarvo\n"
              "model: Simulated phone\n"
              "revision: 1.0\n"
              "IMEI: 490154203237518\n"
              "IMSI: 250991234567890\n"
              "own number: +79001234567\n"
              "signal: -63 dBm (rssi 25), bit error rate 3\n"
              "registration: roaming\n"
              "operator: Билайн\n"
              "battery: 42 %, on battery\n");
    Result full = run({"status", "--json"});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(JsonLines(full.out), std::vector<json>{json::parse(R"({
        "kind": "status", "manufacturer": "Tarvo", "model": "Simulated phone", "revision": "1.0",
        "imei": "490154203237518", "imsi": "250991234567890", "own_number": "+79001234567",
        "rssi": 25, "signal_dbm": -63, "bit_error_rate": 3, "registration": "roaming",
        "operator": "Билайн", "operator_format": "long", "battery": 42, "power": "battery"})")})
        << full.out;

    // A phone that refuses some of the questions, or does not know its signal.
    for (const char *event : {"refuse AT+CGMM", "refuse AT+CNUM", "refuse AT+CBC", "signal 99 5"}) {
        play(event);
    }
    settle();
    // An rssi of 99 means not known, while the bit error rate beside it is still shown. A refused
    // question makes its own line "unknown" and does not change the exit status.
    Result partial = run({"status"});
    EXPECT_EQ(partial.status, 0) << partial.err;
    for (const char *line :
         {"maker: Tarvo\n", "model: unknown\n", "revision: 1.0\n", "own number: unknown\n",
          "signal: unknown, bit error rate 5\n", "operator: Билайн\n", "battery: unknown\n"}) {
        EXPECT_NE(partial.out.find(line), std::string::npos) << line << "\n" << partial.out;
    }
    Result partialJson = run({"status", "--json"});
    std::vector<json> lines = JsonLines(partialJson.out);
    ASSERT_EQ(lines.size(), 1u) << partialJson.out;
    // In JSON an unknown value is left out instead of being given as null. The fields that come
    // from one answer go together: rssi with signal_dbm, battery with power.
    for (const char *left : {"model", "own_number", "rssi", "signal_dbm", "battery", "power"}) {
        EXPECT_FALSE(lines[0].contains(left)) << left;
    }
    EXPECT_EQ(lines[0]["manufacturer"], "Tarvo");
    EXPECT_EQ(lines[0]["bit_error_rate"], 5);
    EXPECT_EQ(lines[0]["operator"], "Билайн");

    // A phone that answers none of them: the record says so, and so does the exit status.
    for (const char *event : {"refuse AT+CG*", "refuse AT+CIMI", "refuse AT+CSQ", "refuse AT+CREG?",
                              "refuse AT+COPS?"}) {
        play(event);
    }
    // The star covers the questions that begin with AT+CG. AT+CNUM and AT+CBC are still refused
    // from the stage before, so no question is left that the phone answers.
    settle();
    Result none = run({"status"});
    // The record is printed all the same; the status is what tells a script that there was nothing
    // to learn.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("maker: unknown\n"), std::string::npos) << none.out;
    EXPECT_NE(none.err.find("answered none of the status questions"), std::string::npos)
        << none.err;
}

TEST_F(ToolTest, AtSendsCommandsAsTheyStandAndEndsAtTheFirstFailure) {
    // ESC [2J clears a terminal's screen. The tool has to print the escape character as the text
    // \x1B, as the case with AT+COPS? expects, so that an answer cannot act on the reader's
    // terminal.
    play("operator Tele\x1b[2J2");  // a phone that puts a control sequence into its answer
    settle();
    // The output is compared whole. An empty `err` means that standard error must be empty, any
    // other that it must contain the text. The last two lists have defaults, so a case can leave
    // them out.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> sent = {};     // lines the phone received, as its trace shows
        std::vector<std::string> notSent = {};  // ... and lines it did not
    };
    // A refusal ends the run and the message counts what is left: of four commands the second
    // fails, so 2 were not sent. With --keep-going the rest is sent, but the status is still 1.
    // Commands go out as typed, at+cgmi in small letters too.
    const Case cases[] = {
        {{"at", "AT+CSQ", "at+cgmi"},
         "",
         0,
         "+CSQ: 20,0\nOK\nTarvo\nOK\n",
         "",
         {"<< AT+CSQ\\r", "<< at+cgmi\\r"}},
        {{"at", "AT+COPS?"}, "", 0, "+COPS: 0,0,\"Tele\\x1B[2J2\"\nOK\n", ""},
        // Texts go to the phone in code page 1251.
        {{"at", "AT+CPBF=\"Иван\""},
         "",
         1,
         "ERROR\n",
         "the phone refused AT+CPBF=\"Иван\": ERROR",
         {"<< AT+CPBF=\"\\xC8\\xE2\\xE0\\xED\"\\r"}},
        {{"at", "AT+CSQ", "AT+NOPE", "AT+CGMI", "AT+CGSN"},
         "",
         1,
         "+CSQ: 20,0\nOK\nERROR\n",
         "the phone refused AT+NOPE: ERROR; the 2 commands after it were not sent",
         {"<< AT+NOPE\\r"},
         {"<< AT+CGMI\\r", "<< AT+CGSN\\r"}},
        {{"at", "--keep-going", "AT+NOPE", "AT+CGMI"},
         "",
         1,
         "ERROR\nTarvo\nOK\n",
         "the phone refused AT+NOPE: ERROR\n",
         {"<< AT+CGMI\\r"}},
        {{"at", "AT+CMGR=1"}, "", 1, "+CMS ERROR: 321\n", "refused AT+CMGR=1: +CMS ERROR: 321"},
        // A command that prompts for text is cancelled (ESC), since at sends none.
        {{"at", "AT+CMGS=20"}, "", 1, "> \n", "asks for text after its prompt", {"<< \\x1B"}},
        // Commands from standard input, one a line; blank lines and comments passed over.
        {{"at", "-", "AT"},
         "AT+CGSN\r\n\n# the network\nAT+CREG?\n",
         0,
         "490154203237518\nOK\n+CREG: 0,1\nOK\nOK\n",
         "",
         {"<< AT+CREG?\\r"},
         {"<< #"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Commands recur from case to case, so each case looks at its own stretch of the trace.
        const size_t mark = traceMark();
        Result result = run(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        }
        const std::string received = receivedSince(mark);
        for (const std::string &line : c.sent) {
            EXPECT_NE(received.find(line), std::string::npos) << line << "\n" << received;
        }
        // Shows that the run really stopped, and that a comment line from standard input did not
        // reach the phone.
        for (const std::string &line : c.notSent) {
            EXPECT_EQ(received.find(line), std::string::npos) << line << "\n" << received;
        }
    }

    // With --json, one object per command.
    Result asJson = run({"at", "AT+CGMI", "AT+NOPE", "--keep-going", "--json"});
    // One refused command is enough for status 1, even though the other succeeded.
    EXPECT_EQ(asJson.status, 1) << asJson.err;
    // "lines" holds what came before the final result, which has a field of its own; it is an
    // empty list when the phone sent nothing else.
    EXPECT_EQ(JsonLines(asJson.out),
              (std::vector<nlohmann::json>{
                  json::parse(R"({"kind":"answer","command":"AT+CGMI","lines":["Tarvo"],
                                  "result":"ok","final":"OK"})"),
                  json::parse(R"({"kind":"answer","command":"AT+NOPE","lines":[],
                                  "result":"error","final":"ERROR"})")}))
        << asJson.out;

    // A phone that does not answer: a time-out, and the command after it is not sent.
    play("ignore AT+CSQ");
    // The phone must know what to ignore before the command reaches it.
    settle();
    // AT+CGMI was sent earlier in this test, so the check that it is not sent now starts here.
    const size_t mark = traceMark();
    Result silent = run({"at", "--timeout", "0.3", "AT+CSQ", "AT+CGMI", "--json"});
    EXPECT_EQ(silent.status, 4) << silent.err;
    // No "final" field, since no final result came, and no object for the command that was not
    // sent.
    EXPECT_EQ(JsonLines(silent.out),
              std::vector<nlohmann::json>{json::parse(
                  R"({"kind":"answer","command":"AT+CSQ","lines":[],"result":"timeout"})")})
        << silent.out;
    EXPECT_NE(silent.err.find("no final answer to AT+CSQ"), std::string::npos) << silent.err;
    EXPECT_EQ(receivedSince(mark).find("AT+CGMI"), std::string::npos);

    // Ctrl-C ends a long wait for an answer at once, not after its time-out.
    const size_t before = traceMark();
    // The phone still ignores AT+CSQ. The time-out of 60 s is longer than the 15 s that the test
    // waits, so an end within that time can only come from the signal.
    Tool waiting({"--port", port_, "--timeout", "60", "at", "AT+CSQ"});
    // Interrupts once the phone has the command, when the tool is waiting for the answer.
    waitForPhone("<< AT+CSQ\\r", before);
    waiting.signal(SIGINT);
    EXPECT_EQ(waiting.wait(kWait), 130);
    // A plain AT is answered, as the phone ignores AT+CSQ alone.
    EXPECT_EQ(run({"at", "AT"}).status, 0) << "the port is free again";
}

// A network scan is given minutes without being asked, and a person watching sees it run.
TEST_F(ToolTest, AtWaitsForANetworkScanAndSaysItIsStillRunning) {
    // The answer comes after 3.5 s, between the first line of StillRunning at 3 s and its second
    // at 6 s.
    play("stall 3500 AT+COPS=?");
    settle();
    // The last argument gives the tool a terminal as its standard error, without which
    // StillRunning starts no thread.
    Tool scan({"--port", port_, "at", "AT+COPS=?"}, {}, {}, {}, false, true);
    ASSERT_EQ(scan.wait(kWait), 0) << scan.err();
    EXPECT_NE(scan.out().find("+COPS: (2,\"Tarvo Mobile\",\"Tarvo\",\"25099\"),,(0-4),(0-2)\nOK\n"),
              std::string::npos)
        << scan.out();
    // The 180 s are the tool's own allowance for this command, as no --timeout was given.
    EXPECT_NE(scan.err().find("tarvo: AT+COPS=? is still running, 3 s (the phone may stay silent "
                              "180 s before it answers; Ctrl-C stops it)"),
              std::string::npos)
        << scan.err();
    // Into a file, as a script keeps it, nothing of the kind; --timeout is the operator's.
    Result cut = run({"at", "--timeout", "1", "AT+COPS=?"});
    // The phone still takes 3.5 s, so the limit of 1 s runs out first and replaces the 180 s.
    EXPECT_EQ(cut.status, 4) << cut.err;
    EXPECT_EQ(cut.err.find("still running"), std::string::npos) << cut.err;
}

// The events are still played to the phone directly; the tool reaches it through the server alone,
// so stopping the server cuts the line while the phone runs on.
TEST_F(ToolTest, PhoneOnAnotherMachineThroughSer2netAndItsLostLine) {
    if (!tarvo::test::Ser2net::installed()) GTEST_SKIP() << "ser2net is not installed";
    tarvo::test::Ser2net server(port_, true);
    ASSERT_TRUE(server.ok());
    Tool info({"--port", server.url(), "info"});
    ASSERT_EQ(info.wait(kWait), 0) << info.err();
    EXPECT_NE(info.out().find("SM  0 of 30 used"), std::string::npos) << info.out();

    Tool watch({"--port", server.url(), "watch", "--json"});
    ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
    play("ring +7123");
    // The caller's line shows that events come through the server before it is stopped, so the
    // loss below is that of a working line.
    ASSERT_TRUE(watch.waitForOut("\"caller\"", kWait)) << watch.out();
    server.stop();
    EXPECT_EQ(watch.wait(kWait), 3);
    EXPECT_NE(watch.err().find("the line to the phone was lost"), std::string::npos) << watch.err();
    // With --json the loss is an event on standard output as well as a message on standard error,
    // so a script need not read both.
    EXPECT_NE(watch.out().find("\"kind\":\"line-lost\""), std::string::npos) << watch.out();

    // A port that nobody serves, or a name that is none: exit 3 with the reason.
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(tarvo::test::FreeTcpPort());
    // The port number was free a moment ago and nothing listens there, so this machine refuses the
    // connection at once.
    Tool refused({"--port", nobody, "info"});
    EXPECT_EQ(refused.wait(kWait), 3);
    EXPECT_NE(refused.err().find("connection refused"), std::string::npos) << refused.err();
    // The address has no port number, so it is turned down for its form, with no connection tried.
    Tool unreadable({"--port", "tcp://127.0.0.1", "info"});
    EXPECT_EQ(unreadable.wait(kWait), 3);
    EXPECT_NE(unreadable.err().find("not of the form"), std::string::npos) << unreadable.err();
}

// A long text goes as concatenated parts, each with its reference and its own delivery
// report, and the phone joins them back into the text. The phone runs in this process, where
// what it joined can be asked.
TEST(ToolLongMessage, SendGoesInPartsThatThePhoneJoinsBack) {
    sim::Options options;
    // Short enough for the six reports to arrive well within the 10 s that the tool waits.
    options.reportDelayMs = 100;
    sim::SimPhone phone(options);
    const std::string text = RussianText(10);  // 400 characters: 6 parts of UCS2
    Tool send({"--port", phone.devicePath(), "send", "+79161234567", text, "--wait-report", "10",
               "--json"});
    ASSERT_EQ(send.wait(kWait), 0) << send.err();
    const std::vector<json> lines = JsonLines(send.out());
    // One line for the whole message and one for each of its six parts' reports.
    ASSERT_EQ(lines.size(), 7u) << send.out();
    EXPECT_EQ(lines[0]["kind"], "sent");
    EXPECT_EQ(lines[0]["parts"], 6);
    const std::vector<int> references = lines[0]["references"].get<std::vector<int>>();
    ASSERT_EQ(references.size(), 6u) << lines[0];
    // A set drops equal values, so a size of 6 proves that the references differ.
    EXPECT_EQ(std::set<int>(references.begin(), references.end()).size(), 6u);
    // The single "reference" is that of the first part, so a script that knows nothing of parts
    // still finds one.
    EXPECT_EQ(lines[0]["reference"], references[0]);
    // A report for each part.
    std::set<int> reported;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["kind"], "report");
        EXPECT_EQ(lines[i]["delivered"], true);
        reported.insert(lines[i]["reference"].get<int>());
    }
    // Compared as sets, because the reports need not come in the order of the parts.
    EXPECT_EQ(reported, std::set<int>(references.begin(), references.end()));

    const std::vector<sim::SentMessage> sent = phone.sentMessages();
    // The phone counts the six parts as one message once it has joined them.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "+79161234567");
    EXPECT_EQ(sent[0].parts, 6);
    EXPECT_EQ(sent[0].text, text);

    // For people, every part's reference on one line.
    Tool plain({"--port", phone.devicePath(), "send", "123", "-"}, text + "\n");
    ASSERT_EQ(plain.wait(kWait), 0) << plain.err();
    // Five numbers with a comma and a sixth without one.
    EXPECT_TRUE(std::regex_match(
        plain.out(), std::regex(R"(sent to 123 in 6 parts, references( \d+,){5} \d+\n)")))
        << plain.out();
    ASSERT_EQ(phone.sentMessages().size(), 2u);
    EXPECT_EQ(phone.sentMessages()[1].text, text);
}

// A phone that floods its line with rings, read by someone far slower than the flood: watch
// ends on time, holds no more than its queue, and says how many events it did not show.
TEST(ToolWatch, AFloodEndsOnTimeAndWhatIsDroppedIsCounted) {
    sim::test::Process phone(TARVO_PHONE, {"--quiet"});
    const std::string port = phone.readLine(5000ms);
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    // Takes both "event" and "events"; the first group is the number, and the word before it is
    // the time.
    static const std::regex dropped(R"(\S+ (\d+) events? dropped: .*)");
    for (bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        std::vector<std::string> args{"--port", port, "watch", "--for", "2"};
        if (asJson) args.push_back("--json");
        // The last argument leaves the tool's standard output to be read by readOutput(), so that
        // the test sets the pace.
        Tool watch(args, {}, {}, {}, true);
        ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
        const auto start = std::chrono::steady_clock::now();
        phone.command("chatter 1 100 RING");
        int status = Tool::kRunning;
        // Each turn waits up to 20 ms for the end and then takes at most 256 bytes. The second
        // condition ends the loop if the tool never does; the status is then still kRunning and
        // fails the check below.
        while ((status = watch.wait(20ms)) == Tool::kRunning &&
               std::chrono::steady_clock::now() - start < kWait) {
            watch.readOutput(256);  // about 400 lines a second
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The next pass uses the same phone and must not start in the middle of this flood.
        phone.command("chatter off");
        EXPECT_EQ(status, 0) << watch.err();
        // A second and a half beyond the two asked for. A tool that first wrote out everything it
        // had received would take longer with so slow a reader.
        EXPECT_LT(took, 3500ms) << "--for 2 ends on time";

        uint64_t rings = 0;
        uint64_t lost = 0;
        std::istringstream out(watch.out());
        for (std::string line; std::getline(out, line);) {
            if (asJson) {
                const json event = json::parse(line, nullptr, false);
                ASSERT_FALSE(event.is_discarded()) << line;
                // There may be several such lines in one run, each with its own count, so they are
                // added up.
                if (event["kind"] == "dropped") {
                    lost += event["count"].get<uint64_t>();
                } else {
                    EXPECT_EQ(event["kind"], "ring") << line;
                    ++rings;
                }
                continue;
            }
            std::smatch match;
            if (std::regex_match(line, match, dropped)) {
                lost += std::stoull(match[1]);
            } else {
                // Whatever is not a count of dropped events has to be a ring: under the flood no
                // line may be cut short or mixed with another.
                EXPECT_TRUE(line.ends_with(" ring")) << line;
                ++rings;
            }
        }
        // Both must occur: events shown, or the queue was of no use, and events dropped, or the
        // flood did not fill it.
        EXPECT_GT(rings, 0u);
        EXPECT_GT(lost, 0u) << "a reader this slow cannot have seen every ring";
    }
}

TEST(ToolLostLine, SaidOnceAsAMessageAndInJsonAsAnEventToo) {
    for (bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        // A phone for each pass, since "quit" ends it.
        sim::test::Process phone(TARVO_PHONE, {"--quiet"});
        const std::string port = phone.readLine(5000ms);
        std::vector<std::string> args{"--port", port, "watch"};
        if (asJson) args.push_back("--json");
        Tool watch(args);
        ASSERT_TRUE(watch.waitForErr("watching", kWait)) << watch.err();
        phone.command("quit");  // the phone's terminal goes with it
        EXPECT_EQ(watch.wait(kWait), 3);
        // Compared whole, so a second message about the same loss would fail the test.
        EXPECT_EQ(watch.err(), "tarvo: watching " + port +
                                   "; Ctrl-C ends\ntarvo: the line to the phone was lost\n");
        if (!asJson) {
            // For people, the message on standard error is all there is.
            EXPECT_EQ(watch.out(), "");
            continue;
        }
        const std::vector<json> lines = JsonLines(watch.out());
        ASSERT_EQ(lines.size(), 1u) << watch.out();
        EXPECT_EQ(lines[0]["kind"], "line-lost");
    }
}

TEST(ToolDial, ACallThatIsNotSetUpFailsOrTimesOut) {
    struct Case {
        const char *answer;  // how the phone answers the dial command
        int status;
        const char *out;
        const char *err;
    };
    // With "busy" and "no-carrier" the phone ends the call itself, status 1. With "none" it says
    // nothing, so the tool waits out its 0.5 s, hangs up on its own and ends with status 4.
    const Case cases[] = {
        {"busy", 1, "busy", "the call was not set up"},
        {"no-carrier", 1, "call ended by the other side", "the call was not set up"},
        {"none", 4, "call hung up", "the call was not set up within 0.5 s; hung up"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The answer is set when the phone starts, so each case needs a new one.
        sim::test::Process phone(TARVO_PHONE, {"--dial-answer", c.answer});
        const std::string port = phone.readLine(5000ms);
        Tool dial({"--port", port, "--timeout", "0.5", "dial", "123"});
        EXPECT_EQ(dial.wait(kWait), c.status) << dial.err();
        EXPECT_NE(dial.out().find(c.out), std::string::npos) << dial.out();
        EXPECT_NE(dial.err().find(c.err), std::string::npos) << dial.err();
    }
}

TEST(ToolHelp, ExplainsEveryCommandWithAnExample) {
    // Neither a phone nor a port is given: help has to work without them.
    Tool help({"--help"});
    ASSERT_EQ(help.wait(kWait), 0);
    // The list is kept by hand; a command added to the tool is checked here once its name is
    // added.
    const char *commands[] = {"ports", "info",   "status", "dial", "hangup", "send",   "list",
                              "read",  "delete", "watch",  "dtmf", "mute",   "volume", "at"};
    for (const char *command : commands) {
        EXPECT_NE(help.out().find(command), std::string::npos) << command;
        Tool one({command, "--help"});
        EXPECT_EQ(one.wait(kWait), 0) << command;
        // The heading may be "Example:" or "Examples:", and the line after it must be an indented
        // call of tarvo.
        EXPECT_TRUE(std::regex_search(one.out(), std::regex("Examples?:\n  tarvo"))) << one.out();
    }
}

}  // namespace
}  // namespace tarvo::cli
