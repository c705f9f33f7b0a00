// The tarvo-phone program, run as a separate process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "client.h"
#include "process.h"

namespace tarvo::sim {
namespace {

using namespace std::chrono_literals;
using test::Client;
using test::Process;

constexpr auto kWait = 3000ms;
const std::string kOk = "\r\nOK\r\n";
const std::string kEsc = "\x1b";

// Each test runs a fresh program and talks to it on two channels: events go to its standard input,
// AT commands to its terminal. The program reads the two independently, so a test that needs an
// event to have taken effect before its next command has to wait for a sign of it, with event(),
// play() or a loop of its own.
class Program : public ::testing::Test {
  protected:
    // Starts the program with fast timings and opens its line.
    void start(std::vector<std::string> args = {}) {
        // The test's own arguments are appended after these. The program takes options from left
        // to right and a later value replaces an earlier one, so a test can override a timing.
        std::vector<std::string> all{"--dialing",      "300", "--alerting",      "300",
                                     "--report-delay", "100", "--ring-interval", "150"};
        all.insert(all.end(), args.begin(), args.end());
        process_ = std::make_unique<Process>(TARVO_PHONE, all);
        ASSERT_TRUE(process_->started());
        // The path is printed only after the terminal and a requested link have been made, so both
        // exist once this line has been read.
        path_ = process_->readLine(kWait);
        ASSERT_EQ(path_.rfind("/dev/pts/", 0), 0u) << path_;
        client_ = std::make_unique<Client>(path_);
        ASSERT_TRUE(client_->ok());
    }
    // Returns all that was read up to and including the text waited for, so rings or announcements
    // sent before the answer are part of the result. EXPECT is used because ASSERT cannot stand in
    // a function that returns a value.
    std::string ask(std::string_view command, std::string_view until) {
        EXPECT_TRUE(client_->write(command));
        return client_->readUntil(until, kWait);
    }
    // Fits events that write to the line, since their output is the sign that they were played.
    // Events that only change a setting need play().
    std::string event(const std::string &command, std::string_view until) {
        process_->command(command);
        return client_->readUntil(until, kWait);
    }
    // Plays an event and waits until the program has taken it: events typed on its input and
    // commands on the line are handled apart, so only a complaint about a marker played after
    // it shows that it is done.
    void play(const std::string &command) {
        // The number makes each marker new. The errors pile up over the run, so a repeated marker
        // would be found at once from an earlier call. No command has such a name, so the program
        // complains about it, with --quiet as well.
        const std::string marker = "mark" + std::to_string(++marks_);
        process_->command(command);
        process_->command(marker);
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (process_->errors().find(marker) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_NE(process_->errors().find(marker), std::string::npos) << command;
    }
    // The call's state by +CLCC, -1 for no call; events before the answer are skipped.
    int clccState() {
        std::string answer = ask("AT+CLCC\r", kOk);
        size_t at = answer.find("\r\n+CLCC: 1,");
        // The text searched for is 11 characters long; the direction digit follows at 11, a comma
        // at 12 and the state at 13. For "+CLCC: 1,0,2" the result is 2.
        if (at == std::string::npos || at + 13 >= answer.size()) return -1;
        return answer[at + 13] - '0';
    }

    // Members are destroyed in reverse order, so the client closes its side of the line before the
    // process object goes.
    std::unique_ptr<Process> process_;
    std::unique_ptr<Client> client_;
    std::string path_;
    int marks_ = 0;
};

TEST_F(Program, AnswersThePhoneDialogue) {
    start({"--quiet"});
    // The order matters: AT+CMGS comes after AT+CMGF=0 and ends in the prompt "> ", and the entry
    // that follows is the message itself, closed by Ctrl-Z (0x1A). The length 15 counts the octets
    // after the leading 00, the service-centre part.
    const std::pair<const char *, std::string> exchanges[] = {
        {"ATZ\r", kOk},
        {"ATE0+CLIP=1\r", kOk},
        {"AT+CMGF=0\r", kOk},
        {"AT+CSMS=0\r", kOk},
        {"AT+CNMI=1,1,0,2\r", kOk},
        {"AT+CPMS=?\r",
         "\r\n+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")"
         "\r\n" +
             kOk},
        {"AT+CPMS=SR\r", "\r\n+CPMS: 0,30,0,30,0,30\r\n" + kOk},
        {"AT+CMGR=1\r", "\r\n+CMS ERROR: 321\r\n"},
        {"AT+CMGD=1\r", kOk},
        {"AT+VTS=5,3\r", kOk},
        {"AT+CMUT=1\r", kOk},
        {"AT+CLVL=4\r", kOk},
        {"AT+CHUP\r", kOk},
        {"AT+CMGS=15\r", "\r\n> "},
        {"0031000301"
         "21F3"
         "0000"
         "47"
         "05E8329BFD06\x1A",
         "\r\n+CMGS: 1\r\n" + kOk},
    };
    for (const auto &[command, answer] : exchanges) {
        SCOPED_TRACE(command);
        EXPECT_EQ(ask(command, answer), answer);
    }
    // The report that message asked for.
    EXPECT_EQ(client_->readUntil("\r\n+CDSI: \"SR\",1\r\n", kWait), "\r\n+CDSI: \"SR\",1\r\n");

    // A dialled call is dialling, then alerting, then answered.
    ASSERT_EQ(ask("ATD123;\r", kOk), kOk);
    // Holds each change of state once: 2, 2, 2, 3, 3, 0 is stored as 2, 3, 0. Asking every 20 ms
    // cannot easily miss a state that lasts 300 ms.
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // State 0 ends the loop. A call that never gets there runs into the deadline, and the
    // comparison below shows how far it came.
    while (std::chrono::steady_clock::now() < deadline && (seen.empty() || seen.back() != 0)) {
        int state = clccState();
        if (seen.empty() || seen.back() != state) seen.push_back(state);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 0}));

    process_->command("quit");
    EXPECT_EQ(process_->wait(kWait), 0);
    // Compared after the exit, when nothing more can be written. It also shows that the program
    // complained about none of the commands.
    EXPECT_EQ(process_->errors(), "");  // --quiet: no traffic log
}

TEST_F(Program, PlaysEventsTypedOnItsInput) {
    start();
    // Rings repeat until the call is answered.
    const std::string ringing = "\r\nRING\r\n\r\n+CLIP: \"+7123\",145\r\n";
    EXPECT_EQ(event("ring +7123", ringing), ringing);
    // A second ring without another event shows that the program repeats it by itself. The number
    // with "+" is reported as type 145, the one without as 129.
    EXPECT_EQ(client_->readUntil(ringing, kWait), ringing);
    // Rings sent before the answer are read with it; none may follow.
    EXPECT_TRUE(ask("ATA\r", kOk).ends_with(kOk));
    // Longer than two ring intervals of 150 ms, so a ring that still went on would be heard.
    EXPECT_EQ(client_->readFor(400ms), "");
    EXPECT_EQ(event("hangup", "NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");

    // ... or stopped.
    EXPECT_EQ(event("ring 555", "129\r\n"), "\r\nRING\r\n\r\n+CLIP: \"555\",129\r\n");
    process_->command("stop");
    const auto stopBy = std::chrono::steady_clock::now() + kWait;
    // The event may be played after the next command on the line, so the state is asked until the
    // call is gone. Each question also reads away rings sent before that.
    while (clccState() != -1 && std::chrono::steady_clock::now() < stopBy) {
    }
    EXPECT_EQ(client_->readFor(400ms), "");  // no ring after the call is gone

    EXPECT_EQ(event("sms +123 hello there", "\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    std::string read = ask("AT+CMGR=1\r", kOk);
    // "hello there": 11 septets packed (TS 23.038 6.1.2.1.1), worked out by hand.
    EXPECT_NE(read.find("0BE8329BFD06D1D1657919\r\n"), std::string::npos) << read;
    EXPECT_EQ(event("report 7 123", "\r\n+CDSI: \"SR\",1\r\n"), "\r\n+CDSI: \"SR\",1\r\n");

    EXPECT_EQ(ask("ATD123;\r", kOk), kOk);
    // A dialled call goes through 2, 3 and 0 by itself, never 1, so seeing 1 proves that the
    // command set it. The OK to ATD was read first because "status" is refused while there is no
    // call.
    process_->command("status 1");
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (clccState() != 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(clccState(), 1);
    EXPECT_EQ(event("busy", "BUSY\r\n"), "\r\nBUSY\r\n");
    EXPECT_EQ(clccState(), -1);
    EXPECT_EQ(event("nodialtone", "NO DIALTONE\r\n"), "\r\nNO DIALTONE\r\n");

    // Has to be in force before the message below is sent. With the 100 ms from start() the report
    // would fall into the silent 700 ms checked after it.
    process_->command("report-delay 1500");
    process_->command("bogus");
    // Commands on the input and on the line race; the complaint about the second shows that
    // the first has been taken.
    const auto takenBy = std::chrono::steady_clock::now() + kWait;
    while (process_->errors().find("bogus") == std::string::npos &&
           std::chrono::steady_clock::now() < takenBy) {
        std::this_thread::sleep_for(10ms);
    }
    // Command and message go out in one write, so the prompt and the final answer are read
    // together.
    ASSERT_EQ(ask("AT+CMGS=15\r0031000301"
                  "21F3"
                  "0000"
                  "47"
                  "05E8329BFD06\x1A",
                  kOk),
              "\r\n> \r\n+CMGS: 1\r\n" + kOk);
    EXPECT_EQ(client_->readFor(700ms), "");  // not yet
    // Place 2 in SR, because the report played earlier still lies in place 1.
    EXPECT_EQ(client_->readUntil("\r\n+CDSI: \"SR\",2\r\n", kWait), "\r\n+CDSI: \"SR\",2\r\n");

    process_->closeInput();  // the phone keeps serving without input
    EXPECT_EQ(ask("AT\r", kOk), kOk);
    std::string log = process_->errors();
    // The log shows control characters as escapes, so the text looked for has a backslash and an
    // "r" where the line had a carriage return.
    EXPECT_NE(log.find("<< ATA\\r"), std::string::npos) << log;
    EXPECT_NE(log.find(">> \\r\\nOK\\r\\n"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown command or wrong arguments: bogus"), std::string::npos) << log;
}

TEST_F(Program, TellsItsNetworkAsTheOperatorSetsIt) {
    start({"--quiet"});
    // "Билайн Ёё" in code page 1251.
    const std::string kOperator = "\r\n+COPS: 0,0,\"\xC1\xE8\xEB\xE0\xE9\xED \xA8\xB8\"\r\n" + kOk;
    struct Case {
        const char *event;
        const char *command;
        std::string answer;
    };
    // The cases build on each other and cannot be reordered. "signal 31" gives an error rate of 99
    // only because "signal 99 99" ran before it, and "register home" brings back an operator name
    // that was set while roaming and kept while searching.
    const Case cases[] = {
        {"signal 7", "AT+CSQ\r", "\r\n+CSQ: 7,0\r\n" + kOk},
        {"signal 99 99", "AT+CSQ\r", "\r\n+CSQ: 99,99\r\n" + kOk},
        {"signal 31", "AT+CSQ\r", "\r\n+CSQ: 31,99\r\n" + kOk},  // the error rate stays
        {"register roaming", "AT+CREG?\r", "\r\n+CREG: 0,5\r\n" + kOk},
        // Code page 1251, blanks at the end left out.
        {"operator Билайн Ёё ", "AT+COPS?\r", kOperator},
        {"register searching", "AT+COPS?\r", "\r\n+COPS: 0\r\n" + kOk},
        {"register none", "AT+CREG?\r", "\r\n+CREG: 0,0\r\n" + kOk},
        {"battery 100", "AT+CBC\r", "\r\n+CBC: 0,100\r\n" + kOk},
        {"refuse AT+CG*", "AT+CGMI\r", "\r\nERROR\r\n"},
        {"refuse AT+CBC", "AT+CBC\r", "\r\nERROR\r\n"},
        {"restore AT+CG*", "AT+CGMI\r", "\r\nTarvo\r\n" + kOk},
        {"ignore AT+CBC", "AT+CBC\r", ""},  // the last rule for a command wins
        {"restore AT+CBC", "AT+CBC\r", "\r\n+CBC: 0,100\r\n" + kOk},
        // Wrong values are refused and change nothing.
        {"signal 32", "AT+CSQ\r", "\r\n+CSQ: 31,99\r\n" + kOk},
        {"signal 5 8", "AT+CSQ\r", "\r\n+CSQ: 31,99\r\n" + kOk},
        {"battery 101", "AT+CBC\r", "\r\n+CBC: 0,100\r\n" + kOk},
        {"register maybe", "AT+CREG?\r", "\r\n+CREG: 0,0\r\n" + kOk},
        {"register home", "AT+COPS?\r", kOperator},
        {"operator a\"b", "AT+COPS?\r", kOperator},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event);
        // play() and not event(), since these events write nothing to the line. Without the wait
        // the question could overtake the change it is about.
        play(c.event);
        // An empty answer stands for silence, which can only be shown by a window in which nothing
        // comes.
        if (c.answer.empty()) {
            ASSERT_TRUE(client_->write(c.command));
            EXPECT_EQ(client_->readFor(300ms), "");
            continue;
        }
        EXPECT_EQ(ask(c.command, c.answer), c.answer);
    }
    const std::string errors = process_->errors();
    // The refused values above left the answers unchanged; this shows that the operator was also
    // told about them.
    for (const char *complaint : {"usage: signal RSSI [BER]", "usage: battery PERCENT",
                                  "usage: register home|roaming", "cannot hold a double quote"}) {
        EXPECT_NE(errors.find(complaint), std::string::npos) << complaint << "\n" << errors;
    }
}

TEST_F(Program, SendsLongMessagesInPartsAsTheOperatorSetsIt) {
    start({"--quiet", "--parts", "2,1"});
    // 200 characters are more than the 160 that fit into one message, and two parts hold them.
    const std::string sms = "sms +123 " + std::string(200, 'x');  // two parts
    const std::string both = "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n";
    EXPECT_EQ(event(sms, both), both);
    // The header of what lies at SM 1: the phone's first reference, 2 parts, part 2.
    EXPECT_NE(ask("AT+CMGR=1\r", kOk).find("050003010202"), std::string::npos);

    play("reference-bits 16");
    play("parts in-order");
    // Part numbers start at 1, so this is refused, as is the 7 below. The next message still comes
    // in order and with a 16-bit reference, which shows that a refused value leaves the earlier
    // setting in force.
    play("parts 0");
    play("reference-bits 7");
    const std::string next = "\r\n+CMTI: \"SM\",3\r\n\r\n+CMTI: \"SM\",4\r\n";
    EXPECT_EQ(event(sms, next), next);
    // The 16-bit element, the phone's second reference 0x1002, part 1 first.
    EXPECT_NE(ask("AT+CMGR=3\r", kOk).find("06080410020201"), std::string::npos);
    const std::string log = process_->errors();
    EXPECT_NE(log.find("usage: parts"), std::string::npos) << log;
    EXPECT_NE(log.find("usage: reference-bits"), std::string::npos) << log;
}

TEST_F(Program, DropsALineAnEscapeStartsAsTheOperatorSetsIt) {
    start({"--quiet", "--escape", "starts-line"});
    // AT+CMUT=1 would get an OK if it were understood, so silence means that the whole line was
    // dropped.
    ASSERT_TRUE(client_->write(kEsc + "AT+CMUT=1\r"));
    EXPECT_EQ(client_->readFor(300ms), "");  // not understood, not answered
    EXPECT_EQ(ask("AT\r", kOk), kOk);
    play("escape ignored");
    EXPECT_EQ(ask(kEsc + "AT+CMUT=1\r", kOk), kOk);
    play("escape starts-line");
    ASSERT_TRUE(client_->write(kEsc + "AT\r"));
    EXPECT_EQ(client_->readFor(300ms), "");
    play("escape sometimes");
    // The refusal comes with the usage text; play() has already waited for the program to get past
    // the command.
    EXPECT_NE(process_->errors().find("usage: escape ignored|starts-line"), std::string::npos);
}

TEST_F(Program, PlaysAScriptAndKeepsALink) {
    // The process number keeps the names apart in a shared temporary directory.
    const std::string unique = std::to_string(::getpid());  // builds may run side by side
    const std::string script = ::testing::TempDir() + "tarvo-phone-script-" + unique;
    const std::string link = ::testing::TempDir() + "tarvo-phone-link-" + unique;
    // Holds a comment and an empty line as well, both of which the program has to pass over
    // without a complaint or a pause.
    std::ofstream(script) << "# a message, then a ring a little later\n"
                             "sms 123 hi\n"
                             "\n"
                             "sleep 300\n"
                             "ring 555\n"
                             "sleep 300\n"
                             "quit\n";
    ::unlink(link.c_str());
    // The target does not exist, so the program finds this link only if it looks at the link
    // itself and not at what it points to.
    ASSERT_EQ(::symlink("/nonexistent", link.c_str()), 0);  // a stale link is replaced
    start({"--quiet", "--script", script, "--link", link});

    // readlink() adds no NUL. The zeroed buffer, with one byte held back, makes the result a
    // proper string.
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path_, target);
    EXPECT_EQ(client_->readUntil("\r\n+CMTI: \"SM\",1\r\n", kWait), "\r\n+CMTI: \"SM\",1\r\n");
    const auto messageAt = std::chrono::steady_clock::now();
    EXPECT_EQ(client_->readUntil("129\r\n", kWait), "\r\nRING\r\n\r\n+CLIP: \"555\",129\r\n");
    // The script sleeps 300 ms between the two. The time is taken when the message has been read,
    // which may be late, so 200 ms is asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - messageAt, 200ms);

    EXPECT_EQ(process_->wait(kWait), 0);
    struct stat st {};
    // lstat() has to fail: it would still find a link whose target is gone, so a link left behind
    // cannot go unnoticed.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);  // removed at exit
    ::unlink(script.c_str());
}

TEST(ProgramOptions, DialAnswerHelpAndRefusals) {
    {
        // A slow phone still answers, only later.
        Process phone(TARVO_PHONE, {"--quiet", "--dial-answer", "busy", "--answer-delay", "50"});
        std::string path = phone.readLine(kWait);
        Client client(path);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.write("ATD123;\r"));
        EXPECT_EQ(client.readUntil("BUSY\r\n", kWait), "\r\nBUSY\r\n");
    }
    {
        Process help(TARVO_PHONE, {"--help"});
        EXPECT_EQ(help.wait(kWait), 0);
        std::string text = help.readAll(kWait);
        // Ties the help text to the options and commands: one that loses its entry there is
        // reported by name.
        for (const char *word :
             {"--link",           "--dial-answer",  "--answer-delay",   "--report-delay",
              "--script",         "--quiet",        "ring NUMBER",      "nodialtone",
              "report-delay MS",  "signal RSSI",    "register STATE",   "operator NAME",
              "battery PERCENT",  "refuse COMMAND", "ignore COMMAND",   "--parts",
              "--reference-bits", "parts ORDER",    "reference-bits N", "--escape HOW",
              "escape HOW"}) {
            EXPECT_NE(text.find(word), std::string::npos) << word;
        }
    }
    // The first entry names its type so that the type of the list can be deduced; the others can
    // then be plain braces. "--frobnicate" comes without a value and so takes the path for a
    // missing value, while the rest fail on the value they have.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--dial-answer", "maybe"},
                                         {"--report-delay", "-5"},
                                         {"--answer-delay", "soon"},
                                         {"--parts", "1,,2"},
                                         {"--reference-bits", "12"},
                                         {"--escape", "sometimes"},
                                         {"--frobnicate"}}) {
        Process refused(TARVO_PHONE, bad);
        // 2 stands for a wrong command line. The refused link below ends with 1, the code for a
        // failure once the program is set up to run.
        EXPECT_EQ(refused.wait(kWait), 2) << bad[0];
        EXPECT_NE(refused.errors().find("--help"), std::string::npos);
    }
    // A link onto a file that is not a link is refused; the file stays.
    const std::string file =
        ::testing::TempDir() + "tarvo-phone-not-a-link-" + std::to_string(::getpid());
    std::ofstream(file) << "keep me";
    Process refused(TARVO_PHONE, {"--link", file});
    EXPECT_EQ(refused.wait(kWait), 1);
    // The link is made before the path is printed, so a caller that waits for the path never gets
    // one from a run that failed.
    EXPECT_EQ(refused.readAll(100ms), "");  // no path printed
    std::ifstream kept(file);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    ::unlink(file.c_str());
}

}  // namespace
}  // namespace tarvo::sim
