/*
 * Drives a simulated phone from both sides. Each test makes its own SimPhone, opens the terminal
 * that phone names with a Client, writes commands there and compares the bytes that come back.
 * Rules, interjections, silence and unsolicited output go in through the phone object, which also
 * tells what it received and which commands it made of that. The phone works beside the test
 * thread, so reads and waits carry a time limit; where nothing may come, a short window has to
 * pass empty. Tests share no phone or terminal, so their order does not matter.
 */
#include "tarvo_sim/sim_phone.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <thread>

#include "client.h"

namespace tarvo::sim {
namespace {

using namespace std::chrono_literals;
using test::Client;

constexpr auto kWait = 2000ms;  // bound for anything that should happen at once

// The command holds its closing "\r" and the answer its leading "\r\n", so the framing is compared
// too. Plain C strings end at a NUL, so an answer that contains one needs std::string.
struct Exchange {
    const char *command;
    const char *answer;
};

TEST(SimPhone, AnswersTheInitialisationDialogueAndRefusesTheUnknown) {
    const Exchange cases[] = {
        {"ATZ\r", "\r\nOK\r\n"},
        {"ATE0+CLIP=1\r", "\r\nOK\r\n"},
        {"AT+CMGF=0\r", "\r\nOK\r\n"},
        {"AT+CSMS=0\r", "\r\nOK\r\n"},
        {"AT+CNMI=1,1,0,2\r", "\r\nOK\r\n"},
        {"AT+CPMS=?\r",
         "\r\n+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")"
         "\r\n\r\nOK\r\n"},
        {"AT+NOSUCH\r", "\r\nERROR\r\n"},
    };
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    for (const Exchange &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(client.write(c.command));
        std::string expected = c.answer;
        // Reading goes on until the whole answer has been seen, and whatever came ahead of it is
        // returned with it, so stray bytes before an answer fail the comparison.
        std::string got = client.readUntil(expected, kWait);
        EXPECT_EQ(got, expected);
    }
    // Commands are listed in order without their "\r", and one that was answered with ERROR is
    // listed like the others.
    EXPECT_EQ(phone.commands(),
              (std::vector<std::string>{"ATZ", "ATE0+CLIP=1", "AT+CMGF=0", "AT+CSMS=0",
                                        "AT+CNMI=1,1,0,2", "AT+CPMS=?", "AT+NOSUCH"}));
}

TEST(SimPhone, RecordsEveryByteAndSplitsLinesAtCarriageReturn) {
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    // One command in two writes, then two commands in one write; a "\r\n" ending leaves no
    // empty or "\n"-led command behind.
    ASSERT_TRUE(client.write("AT+CS"));
    // These bytes finish the first command, add a complete second one and leave "AT" open. Having
    // no "\r" yet, that "AT" shows up in received() but not in commands().
    ASSERT_TRUE(client.write("MS=0\r\nATZ\rAT"));
    // The text waited for is the tail of the second write, so once it is there both writes have
    // arrived and the exact comparisons below cannot run too early.
    ASSERT_TRUE(phone.waitFor("ATZ\rAT", kWait));
    EXPECT_EQ(phone.received(), "AT+CSMS=0\r\nATZ\rAT");
    EXPECT_EQ(phone.commands(), (std::vector<std::string>{"AT+CSMS=0", "ATZ"}));
    // This wait has to run out in full, hence the short limit in place of kWait.
    EXPECT_FALSE(phone.waitFor("never sent", 50ms));

    phone.clearReceived();
    EXPECT_EQ(phone.received(), "");
    EXPECT_TRUE(phone.commands().empty());
}

TEST(SimPhone, ScriptedRulesOverrideTheModelAndTheNewestWins) {
    SimPhone phone;
    phone.answer("AT+CMGR=*", {"\r\n+CMS ERROR: 321\r\n"});
    // "AT+CMGR=5" now fits both this rule and the prefix rule above; the later one answers, so a
    // special case has to be added after the general one.
    phone.answer("AT+CMGR=5", {"\r\nOK\r\n"});
    phone.answer("ATZ", {"\r\nERROR\r\n"});
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());

    const Exchange cases[] = {
        {"AT+CMGR=1\r", "\r\n+CMS ERROR: 321\r\n"},  // prefix rule
        {"AT+CMGR=5\r", "\r\nOK\r\n"},               // newer exact rule
        {"ATZ\r", "\r\nERROR\r\n"},                  // overrides the model's OK
        {"AT+CMGR\r", "\r\nERROR\r\n"},              // prefix needs the "=": model answers
    };
    for (const Exchange &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(client.write(c.command));
        EXPECT_EQ(client.readUntil(c.answer, kWait), c.answer);
    }
    // The prefix rule now comes after the exact one and takes "AT+CMGR=5" from it: age decides,
    // not how closely a rule fits. It also shows that rules may be added while a client is
    // connected.
    phone.answer("AT+CMGR=*", {"\r\nnewest\r\n"});
    ASSERT_TRUE(client.write("AT+CMGR=5\r"));
    EXPECT_EQ(client.readUntil("newest\r\n", kWait), "\r\nnewest\r\n");
}

TEST(SimPhone, InterjectionLeadsTheNextMatchingAnswerOnce) {
    SimPhone phone;
    phone.answer("AT+CMGR=1", {"\r\nOK\r\n"});
    phone.interject("AT+CLCC", "\r\n+CREG: 1\r\n");
    // The length is given because a string made from "\0" alone would end at the NUL and be empty.
    phone.interject("AT+CMGR=*", std::string("\0", 1));
    phone.interject("AT+CMGR=*", "noise");
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    // The answers are std::string because one starts with a NUL: 1 byte for it and 6 for
    // "\r\nOK\r\n" make the 7 passed below.
    const std::pair<const char *, std::string> cases[] = {
        {"AT+CMGF=0\r", "\r\nOK\r\n"},                    // none matches
        {"AT+CLCC\r", "\r\n+CREG: 1\r\n\r\nOK\r\n"},      // before the model's answer
        {"AT+CMGR=1\r", std::string("\0\r\nOK\r\n", 7)},  // before a scripted one, oldest first
        {"AT+CMGR=1\r", "noise\r\nOK\r\n"},               // the next one
        {"AT+CMGR=1\r", "\r\nOK\r\n"},                    // each used once
    };
    for (const auto &[command, answer] : cases) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.write(command));
        EXPECT_EQ(client.readUntil(answer, kWait), answer);
    }
}

TEST(SimPhone, ChunksAreSeparateWritesAGapApart) {
    SimPhone phone;
    // The gap of 150 ms is three times the 50 ms in which the test expects silence, so the second
    // chunk cannot pass for part of the first.
    phone.answer("AT+CLCC", {"\r\n+CLCC: 1,0,0,0,0,\"123\",129\r\n", "\r\nOK\r\n"}, 150ms);
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.write("AT+CLCC\r"));
    EXPECT_EQ(client.readOnce(kWait), "\r\n+CLCC: 1,0,0,0,0,\"123\",129\r\n");
    // The clock starts when the first chunk has been read, a little after it was written, so less
    // than the full gap may be measured. The check below therefore asks for 100 ms, not 150.
    auto start = std::chrono::steady_clock::now();
    // The second chunk must not be there yet, then must come.
    EXPECT_EQ(client.readOnce(50ms), "");
    EXPECT_EQ(client.readOnce(kWait), "\r\nOK\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(SimPhone, SilenceAnswersNothing) {
    SimPhone phone;
    phone.silence("AT+CMGF=0");
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.write("AT+CMGF=0\r"));
    EXPECT_EQ(client.readFor(200ms), "");
    // An answer to another command shows that the rule silenced only its own command and that the
    // line still works.
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\nOK\r\n");

    phone.setSilent(true);
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readFor(200ms), "");
    EXPECT_EQ(phone.commands().back(), "ATZ");  // still recorded
    phone.setSilent(false);
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\nOK\r\n");
}

// phonesim keeps an ESC that comes outside a prompt as the start of the next line, which it
// then drops without an answer; most phones pass over what precedes "AT". After the prompt
// of AT+CMGS an ESC cancels the message either way, and the next line is answered.
TEST(SimPhone, EscapeOutsideAPromptDropsTheLineOnlyOnAPhoneWhereItStartsOne) {
    // Kept as a string and joined with +, because in a single literal the "A" of "AT" would be
    // read as one more hex digit of the escape.
    const std::string kEsc = "\x1b";
    const std::string kCheckAnswer = "\r\n013\r\n\r\nOK\r\n";
    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "starts a line" : "ignored");
        SimPhone phone(Options{.escapeStartsLine = starts});
        Client client(phone.devicePath());
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(client.write(kEsc + "ATS3?\r"));
        if (starts) {
            EXPECT_EQ(client.readFor(300ms), "");
            // The dropped line is not recorded as a command either.
            EXPECT_TRUE(phone.commands().empty());
        } else {
            EXPECT_EQ(client.readUntil(kCheckAnswer, kWait), kCheckAnswer);
        }
        // Only the line that began with the ESC is lost: a plain command is answered with either
        // setting.
        ASSERT_TRUE(client.write("ATS3?\r"));
        EXPECT_EQ(client.readUntil(kCheckAnswer, kWait), kCheckAnswer);
        ASSERT_TRUE(client.write("AT+CMGS=20\r"));
        EXPECT_EQ(client.readUntil("> ", kWait), "\r\n> ");
        ASSERT_TRUE(client.write("\x1b"));
        EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\nOK\r\n");
        // If the ESC that cancelled the message were also kept as the start of a line, this
        // command would go unanswered on the phone with starts set.
        ASSERT_TRUE(client.write("ATS3?\r"));
        EXPECT_EQ(client.readUntil(kCheckAnswer, kWait), kCheckAnswer);
        EXPECT_TRUE(phone.sentPdus().empty());

        // Switched while the phone runs.
        phone.setEscapeStartsLine(!starts);
        // The setting has just been reversed, so the expectations are reversed too: with starts
        // true the ESC is now passed over and "AT" gets its OK.
        ASSERT_TRUE(client.write(kEsc + "AT\r"));
        EXPECT_EQ(client.readFor(300ms), starts ? "\r\nOK\r\n" : "");
    }
}

TEST(SimPhone, EchoesUntilEchoIsSwitchedOff) {
    SimPhone phone(Options{.echo = true});
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.write("ATZ\r"));
    // The echo repeats the command with its "\r" and the answer opens with "\r\n", which gives
    // "\r\r\n" in between.
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "ATZ\r\r\nOK\r\n");
    // The command that switches the echo off is still echoed itself; the next one is the first
    // without.
    ASSERT_TRUE(client.write("ATE0+CLIP=1\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "ATE0+CLIP=1\r\r\nOK\r\n");
    ASSERT_TRUE(client.write("AT+CMGF=0\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\nOK\r\n");
}

TEST(SimPhone, SendsUnsolicitedOutput) {
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    phone.send("\r\nRING\r\n");
    EXPECT_EQ(client.readOnce(kWait), "\r\nRING\r\n");
    // Sent from a second thread so that this one can read the first chunk while the gap is
    // running. The checks up to join() are EXPECT, not ASSERT: leaving the test early would
    // destroy a thread that is still joinable, which ends the whole program.
    std::thread sender([&] { phone.sendChunks({"\r\n+CMTI: \"S", "M\",3\r\n"}, 100ms); });
    EXPECT_EQ(client.readOnce(kWait), "\r\n+CMTI: \"S");
    EXPECT_EQ(client.readOnce(kWait), "M\",3\r\n");
    sender.join();
}

TEST(SimPhone, InterjectsInsideTheNextAnswersAndKeepsUnsolicitedChunksInOrder) {
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    phone.interject("\r\nRING\r\n");
    // Two insertions are now queued, and each answer takes one, oldest first: RING goes with the
    // first ATZ, the announcement with the second. The 1 returned is the place in SM that the
    // announcement names.
    EXPECT_EQ(phone.newMessage("123", "hi", {}, Announce::InNextAnswer), 1);
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\nRING\r\n\r\nOK\r\n");
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\r\n+CMTI: \"SM\",1\r\n\r\nOK\r\n");

    // A command that comes while an unsolicited line is going out is answered after it.
    phone.unsolicited({"\r\n+CDSI: \"S", "R\",2\r\n"}, 150ms);
    EXPECT_EQ(client.readOnce(kWait), "\r\n+CDSI: \"S");
    // Written during the 150 ms gap, so the phone has half a line out when the command arrives.
    ASSERT_TRUE(client.write("ATZ\r"));
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "R\",2\r\n\r\nOK\r\n");
}

TEST(SimPhone, TricklesAndChattersUntilStopped) {
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    phone.trickle("AT+CMGR=1", "\r\nOK\r\n", 40ms);
    ASSERT_TRUE(client.write("AT+CMGR=1\r"));
    EXPECT_EQ(client.readOnce(kWait), "\r");
    EXPECT_EQ(client.readUntil("OK\r\n", kWait), "\nOK\r\n");

    phone.chatter("\r\nRING\r\n", 20ms);
    const std::string heard = client.readFor(300ms);
    // At 20 ms about 15 repeats fit into 300 ms; asking for 5, which is 40 bytes, leaves room for
    // a slow machine.
    EXPECT_GE(heard.size(), 5 * std::string("\r\nRING\r\n").size());
    phone.stopChatter();
    // Takes up what was written before the chatter stopped; only the window after it has to be
    // empty.
    client.readFor(100ms);
    EXPECT_EQ(client.readFor(200ms), "");
}

TEST(SimPhone, HangUpTakesTheLineAway) {
    SimPhone phone;
    Client client(phone.devicePath());
    ASSERT_TRUE(client.ok());
    phone.hangUp();
    EXPECT_EQ(client.readOnce(kWait), "<hangup>");
    phone.send("\r\nRING\r\n");  // harmless once the line is gone
}

TEST(SimPhone, PortCanBeReopenedAfterAnExclusiveClientCloses) {
    SimPhone phone;
    {
        Client first(phone.devicePath());
        ASSERT_TRUE(first.ok());
        // Opening a Client makes the terminal exclusive, as the flag read here confirms, so the
        // test starts from the state it means to see cleared.
        int exclusive = 0;
        ASSERT_EQ(::ioctl(first.fd(), TIOCGEXCL, &exclusive), 0);
        ASSERT_EQ(exclusive, 1);
    }
    // The phone clears the exclusive flag once it notices the close; a privileged process
    // could open it regardless, so ask the flag itself.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // Starts as set, so a failed open, which leaves the variable alone, counts as not yet cleared
    // and the loop tries again.
    int exclusive = 1;
    while (exclusive != 0 && std::chrono::steady_clock::now() < deadline) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        int fd = ::open(phone.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &exclusive);
            ::close(fd);
        }
        if (exclusive != 0) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(exclusive, 0);
    Client second(phone.devicePath());
    EXPECT_TRUE(second.ok());
}

}  // namespace
}  // namespace tarvo::sim
