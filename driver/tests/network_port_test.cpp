// Phones on other machines: the telnet codec alone, then the driver through a real ser2net
// serving the simulated phone on the loopback address, and lines that go away.
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cell_context.h"
#include "context_registry.h"
#include "network_stream.h"
#include "phone_fixture.h"
#include "ser2net_server.h"
#include "telnet.h"

namespace tarvo::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Decoding never yields more bytes than it takes in, so a buffer as long as the input is enough,
// and it is then cut to the count Feed returns. The decoder keeps its state between calls, so a
// command begun in one call can end in the next.
Bytes Decode(telnet::Decoder &decoder, const Bytes &in) {
    Bytes out(in.size());
    out.resize(decoder.Feed(in.data(), in.size(), out.data()));
    return out;
}

// The same stream is fed in two pieces, cut at each possible place including both ends, and the
// outcome has to be identical: the data, the accepted serial options and the pending refusals.
TEST(TelnetTest, DataAndCommandsAreToldApartWhereverTheyAreSplit) {
    using namespace telnet;
    // The doubled kIac after 'K' is one data byte 255. The doubled one inside the subnegotiation
    // is part of its contents and must not end it; the kIac kSe after it does. Nothing between kSb
    // and kSe is data, so 'R' directly follows 'x' in the result.
    const Bytes stream = {'O',     'K',  kIac, kIac,     'x', kIac, kDo, kComPort, kIac, kWill,
                          kBinary, kIac, kSb,  kComPort, 101, 0,    0,   kIac,     kIac, kIac,
                          kSe,     'R',  kIac, kWill,    1,   kIac, kDo, 24,       'z'};
    const Bytes data = {'O', 'K', kIac, 'x', 'R', 'z'};
    for (size_t split = 0; split <= stream.size(); ++split) {
        // A new decoder for each split, because replies and the memory of refused options build up
        // in it. With true the serial-port options are accepted, and neither they nor kBinary add
        // to the refusals.
        Decoder decoder(true);
        Bytes got = Decode(decoder, Bytes(stream.begin(), stream.begin() + split));
        const Bytes rest = Decode(decoder, Bytes(stream.begin() + split, stream.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, data) << "split at " << split;
        EXPECT_TRUE(decoder.ComPortAccepted());
        // Echo (1) offered and terminal type (24) asked for: both refused, once.
        EXPECT_EQ(Bytes(decoder.Reply(), decoder.Reply() + decoder.ReplyLength()),
                  (Bytes{kIac, kDont, 1, kIac, kWont, 24}));
    }
    // With false the serial-port options are refused like other unwanted ones. ReplySent removes
    // the bytes sent but not the memory of the refusal, so the repeated offer of echo adds nothing
    // and the three bytes left answer kDo kComPort.
    Decoder decoder(false);
    Decode(decoder, {kIac, kWill, 1});
    decoder.ReplySent(decoder.ReplyLength());
    Decode(decoder, {kIac, kWill, 1, kIac, kDo, kComPort});
    EXPECT_EQ(decoder.ReplyLength(), 3u) << "echo refused only once; the serial options now";
    EXPECT_FALSE(decoder.ComPortAccepted());
}

// The bytes of a subnegotiation of the serial-port options holding `length` bytes in all, its
// IAC SE included, and data after it.
Bytes SubnegotiationThenData(size_t length) {
    using namespace telnet;
    // The length counts from kComPort to kSe, so 'a', kIac and kSb stand outside it and two bytes
    // are left for kIac kSe. For a length of 8 the filling stops at 9 bytes: three before the
    // count, six in it, and the closing two make 8.
    Bytes stream = {'a', kIac, kSb, kComPort, 0};  // a signature, as long as asked
    while (stream.size() < 3 + length - 2) stream.push_back('s');
    stream.insert(stream.end(), {kIac, kSe, 'O', 'K'});
    return stream;
}

// Pins the bound from both sides: a subnegotiation of exactly kSubnegotiationMax bytes is skipped
// and the data after it comes through, while one byte more breaks the stream for good, so that 'O'
// and 'K' are lost although a proper end was sent.
TEST(TelnetTest, ASubnegotiationPastItsBoundBreaksTheStreamWhereverItIsSplit) {
    using telnet::kSubnegotiationMax;
    struct Case {
        size_t length;
        Bytes data;
        bool broken;
    };
    const Case cases[] = {
        {kSubnegotiationMax, {'a', 'O', 'K'}, false},
        {kSubnegotiationMax + 1, {'a'}, true},
    };
    for (const Case &c : cases) {
        const Bytes stream = SubnegotiationThenData(c.length);
        for (size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE(testing::Message() << c.length << " bytes, split at " << split);
            telnet::Decoder decoder(true);
            Bytes got = Decode(decoder, Bytes(stream.begin(), stream.begin() + split));
            const Bytes rest = Decode(decoder, Bytes(stream.begin() + split, stream.end()));
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, c.data);
            EXPECT_EQ(decoder.Broken(), c.broken);
            // Open from IAC SB up to its IAC SE: the time the caller bounds.
            EXPECT_EQ(decoder.Subnegotiations(), 1u);
            EXPECT_FALSE(decoder.InSubnegotiation());
        }
    }
    // One that never ends: nothing after it is data, however much comes.
    telnet::Decoder decoder(true);
    // kComPort, 107 and 0 already count as three bytes, so the 200 that follow make 203. That
    // total has to stay above kSubnegotiationMax for the stream to break here; raising the bound
    // past it means feeding more.
    Decode(decoder, {telnet::kIac, telnet::kSb, telnet::kComPort, 107, 0});
    EXPECT_TRUE(decoder.InSubnegotiation());
    EXPECT_FALSE(decoder.Broken());
    EXPECT_EQ(Decode(decoder, Bytes(200, 'x')), Bytes{});
    EXPECT_TRUE(decoder.Broken());
}

TEST(TelnetTest, AFloodOfOffersGetsEveryRefusalOnce) {
    using namespace telnet;
    // Each option is both offered (kWill) and asked for (kDo). Option 255 has the value of kIac,
    // yet as the third byte of a command it is just the option's number, and the expected refusals
    // hold it undoubled.
    Bytes offers;
    for (int option = 0; option < 256; ++option) {
        for (uint8_t verb : {kWill, kDo}) {
            offers.insert(offers.end(), {kIac, verb, static_cast<uint8_t>(option)});
        }
    }
    Decoder decoder(true);
    Decode(decoder, offers);
    Decode(decoder, offers);  // offered again: refused already
    Bytes expected;
    // A kWill is refused with kDont and a kDo with kWont, in the order they came. The three
    // options the client wants get no refusal, which leaves 253 options of six bytes each, 1518
    // bytes, to be kept until the socket takes them.
    for (int option = 0; option < 256; ++option) {
        if (option == kBinary || option == kSuppressGoAhead || option == kComPort) continue;
        expected.insert(expected.end(), {kIac, kDont, static_cast<uint8_t>(option), kIac, kWont,
                                         static_cast<uint8_t>(option)});
    }
    ASSERT_EQ(Bytes(decoder.Reply(), decoder.Reply() + decoder.ReplyLength()), expected);
    // The socket takes part of them: the rest waits, in order.
    decoder.ReplySent(4);
    EXPECT_EQ(Bytes(decoder.Reply(), decoder.Reply() + decoder.ReplyLength()),
              Bytes(expected.begin() + 4, expected.end()));
}

// The return value counts input bytes consumed, and written counts output bytes produced; they
// differ by one for each 255 doubled. Here 4 bytes become 6.
TEST(TelnetTest, EscapeDoublesEveryIacAndTakesWholeBytesOnly) {
    const Bytes in = {'a', 255, 'b', 255};
    uint8_t out[8];
    size_t written = 0;
    EXPECT_EQ(telnet::Escape(in.data(), in.size(), out, sizeof out, written), 4u);
    EXPECT_EQ(Bytes(out, out + written), (Bytes{'a', 255, 255, 'b', 255, 255}));
    // With room for two bytes, 'a' takes one and the pair for 255 no longer fits, so the call
    // stops before it and the caller can go on from there. Half a pair on the line would make the
    // far end read the next byte as a command.
    EXPECT_EQ(telnet::Escape(in.data(), in.size(), out, 2, written), 1u) << "255 does not fit";
    EXPECT_EQ(written, 1u);
}

TEST(TelnetTest, SettingsAsTheSerialPortOptionsSayThem) {
    uint8_t out[telnet::kSettingsMax];
    const size_t length = telnet::SerialSettings(115200, out);
    const Bytes settings(out, out + length);
    using namespace telnet;
    // Looks for a complete subnegotiation anywhere in the settings, so the checks below fix what
    // is said but not in which order, nor whether something else is said too.
    const auto has = [&](const Bytes &command) {
        return std::search(settings.begin(), settings.end(), command.begin(), command.end()) !=
               settings.end();
    };
    // The rate is four bytes, most significant first: 1 * 65536 + 0xC2 * 256 = 65536 + 49664 =
    // 115200.
    EXPECT_TRUE(has({kIac, kSb, kComPort, 1, 0, 1, 0xC2, 0, kIac, kSe})) << "115200 bit/s";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 2, 8, kIac, kSe})) << "8 data bits";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 3, 1, kIac, kSe})) << "no parity";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 4, 1, kIac, kSe})) << "one stop bit";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 5, 1, kIac, kSe})) << "no flow control";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 5, 8, kIac, kSe})) << "DTR on";
    EXPECT_TRUE(has({kIac, kSb, kComPort, 5, 11, kIac, kSe})) << "RTS on";
}

// The context's traffic as the log shows it: what went out, line by line, and everything that
// came in, joined (how the bytes were split over reads depends on the line).
struct Traffic {
    std::vector<std::string> out;
    std::string in;
};

// Entries without either mark are left out of the comparison. The mark and its space are three
// characters, hence substr(3).
Traffic TrafficOf(const std::string &log) {
    Traffic traffic;
    for (const std::string &entry : LogEntries(log)) {
        if (entry.starts_with(">> ")) traffic.out.push_back(entry.substr(3));
        if (entry.starts_with("<< ")) traffic.in += entry.substr(3);
    }
    // A report's PDU holds the time it was made: only its place in the dialogue compares.
    static const std::regex pdu("[0-9A-F]{40,}");
    // Replaced after the pieces are joined, not entry by entry: a PDU split over two reads could
    // leave a piece shorter than the 40 digits the pattern needs, and the two dialogues would then
    // differ.
    traffic.in = std::regex_replace(traffic.in, pdu, "<PDU>");
    return traffic;
}

// Tests here ask for events by kind through WaitForEvent instead of reading the recorder directly,
// since over a network the moment and grouping of arrivals vary.
class NetworkTest : public PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        if (!Ser2net::installed()) GTEST_SKIP() << "ser2net is not installed";
    }
    // The line is said lost once, soon, and from then on every export fails at once.
    void ExpectLineLostOnce() {
        // The two exports called after the loss must not raise a second event either: the closing
        // wait of 500 ms covers them, and adds that half second to what callers measure around
        // this helper.
        ASSERT_TRUE(WaitForEvent(EventLineLost, 3s).has_value());
        const auto start = Clock::now();
        EXPECT_EQ(CellHup(cell), 0);
        EXPECT_EQ(CellMute(cell, 1), 0);
        EXPECT_LT(Clock::now() - start, 100ms) << "every export fails at once";
        EXPECT_FALSE(WaitForEvent(EventLineLost, 500ms).has_value()) << "said once";
    }
    void OpenAt(const std::string &port) {
        cell = InitializeCell(port.c_str(), log().c_str(), &Recorder::Callback, &recorder);
        ASSERT_NE(cell, nullptr) << port;
    }
    // Hands out the earliest notification of the wanted kind and keeps the others in seen_ for
    // later calls. A test can therefore ask for events in another order than they came, as
    // Dialogue does when it takes the caller first and the ring afterwards.
    std::optional<Notification> WaitForEvent(int32_t event, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            for (Notification &n : seen_) {
                if (n.event != event) continue;
                Notification found = n;
                // Marked as used instead of erased: no caller waits for -1, so it is not handed
                // out twice. The copy is made first so that the caller still gets the real event
                // number.
                n.event = -1;
                return found;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Take empties the recorder, so waiting for one notification means waiting for a new
            // one. The remaining time is worked out anew on each turn; otherwise a stream of
            // unrelated events would extend the wait.
            if (!recorder.WaitFor(1, left)) break;
            for (Notification &n : recorder.Take()) seen_.push_back(n);
        }
        return std::nullopt;
    }
    // The same dialogue on a port: storages, a message with its report, a ring with its caller.
    void Dialogue(tarvo::sim::SimPhone &on) {
        // The commands below go through cell while the ring is started on the phone itself, so
        // `on` has to be the phone that cell is connected to.
        StorageInfo info{};
        ASSERT_EQ(CellSmsMemory(cell, 0, &info), 1);
        EXPECT_STREQ(info.name, "SM");
        EXPECT_EQ(info.total, 30);
        int32_t reference = 0;
        ASSERT_EQ(CellMessage(cell, "+79161234567", 1, 60, "hi", &reference), 1);
        auto report = WaitForEvent(EventSms, 5s);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->sms.type, 2);
        // The report is matched to the message by the reference the sending returned, so a report
        // for some other message would not pass.
        EXPECT_EQ(report->sms.messageRef, reference);
        on.ring("+74951234567");
        auto caller = WaitForEvent(EventCallerId, 5s);
        ASSERT_TRUE(caller.has_value());
        EXPECT_EQ(caller->text, "+74951234567");
        EXPECT_TRUE(WaitForEvent(EventRing, 1s).has_value());
        // Further rings would add text to the log, and the two runs of this dialogue are compared
        // by their logs.
        on.stopRinging();
    }

    // Notifications taken from the recorder, both those not yet asked for and those used up. It
    // has to be emptied when a test goes on to another context, or an event of the former one
    // could answer for the new.
    std::vector<Notification> seen_;
};

TEST_F(NetworkTest, DialogueThroughSer2netIsTheOneOnALocalPort) {
    tarvo::sim::Options quick;
    // Both phones get the same options, so a difference between the two logs can come only from
    // the way the line is reached or from timing.
    quick.reportDelayMs = 100;
    phone = std::make_unique<tarvo::sim::SimPhone>(quick);
    Ser2net server(phone->devicePath(), true);
    ASSERT_TRUE(server.ok());
    OpenAt(server.url());
    Dialogue(*phone);
    // The log is read after the context is closed, when nothing more is written to it.
    Close();
    const Traffic remote = TrafficOf(log());

    tarvo::sim::SimPhone local(quick);
    TempDir localDir;
    // A log in a directory of its own keeps this dialogue apart from the remote one, which is
    // compared with it below.
    cell = InitializeCell(local.devicePath().c_str(), localDir.file("traffic.log").c_str(),
                          &Recorder::Callback, &recorder);
    ASSERT_NE(cell, nullptr);
    seen_.clear();
    recorder.Take();
    Dialogue(local);
    Close();
    const Traffic here = TrafficOf(localDir.file("traffic.log"));
    EXPECT_EQ(remote.out, here.out);
    EXPECT_EQ(remote.in, here.in);
}

// Code page 1251 writes "я" as 255: "Коля", "Моя сеть".
TEST_F(NetworkTest, EveryByteCrossesUnchangedBothWaysWithTelnetOrRaw) {
    tarvo::sim::Network network = phone->network();
    network.operatorName = "Моя сеть";
    phone->setNetwork(network);
    // The last letter is the byte 255, which is also kIac. Through telnet it has to be doubled on
    // the line and made single again before the phone; on a raw connection it must cross as it is.
    // The phone should see the same command in both rounds.
    const std::string kolya = "AT+CPBF=\"\xCA\xEE\xEB\xFF\"";
    phone->answer(kolya, {"\r\nOK\r\n"});
    for (bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
        // Cleared before the server is opened, so that the first command found afterwards is the
        // first of this round.
        phone->clearReceived();
        Ser2net server(phone->devicePath(), rfc2217);
        ASSERT_TRUE(server.ok());
        OpenAt(server.url());
        // Nothing but the dialogue reached the phone: the first command whole, no telnet.
        ASSERT_FALSE(phone->commands().empty());
        EXPECT_EQ(phone->commands().front(), "ATZ");
        // Telnet commands begin with 255, so none here means that the negotiation stayed between
        // client and server. The check has to precede the command below, which holds a 255 of its
        // own.
        EXPECT_EQ(phone->received().find('\xFF'), std::string::npos) << phone->received();

        phone->clearReceived();
        char answer[64];
        EXPECT_EQ(CellCommand(cell, kolya.c_str(), answer, sizeof answer, 1000), 1);
        EXPECT_EQ(phone->received(), kolya + "\r");
        EXPECT_EQ(CellCommand(cell, "AT+COPS?", answer, sizeof answer, 1000), 1);
        EXPECT_STREQ(answer, "\r\n+COPS: 0,0,\"\xCC\xEE\xFF \xF1\xE5\xF2\xFC\"\r\n\r\nOK\r\n");
        // The literal is broken before the 1 because a hexadecimal escape takes in all the hex
        // digits after it: "\xFF1" would be a single escape, too large for a char.
        phone->send(
            "\r\nRING\r\n\r\n+CLIP: \"\xFF"
            "1\xFF\",129\r\n");
        auto caller = WaitForEvent(EventCallerId, 5s);
        ASSERT_TRUE(caller.has_value());
        EXPECT_EQ(caller->text,
                  "\xFF"
                  "1\xFF");
        Close();
        // The ring of this round was never asked for and would otherwise still be waiting in seen_
        // in the next one.
        seen_.clear();
        recorder.Take();
    }
}

// A cancel ends the wait for a slow answer at once, with telnet and raw.
TEST_F(NetworkTest, CancelledCommandEndsAtOnce) {
    // The phone never answers this command, so the wait can end only by the cancel or after its
    // full 10 seconds.
    phone->silence("AT+COPS=?");
    for (bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
        Ser2net server(phone->devicePath(), rfc2217);
        ASSERT_TRUE(server.ok());
        OpenAt(server.url());
        phone->clearReceived();
        // Filled beforehand, so that the empty string expected at the end shows that the cancelled
        // command cleared the buffer.
        char answer[64] = "x";
        auto scan = std::async(std::launch::async, [&] {
            return CellCommand(cell, "AT+COPS=?", answer, sizeof answer, 10000);
        });
        // Cancelling only once the phone has the whole command makes sure that the cancel meets a
        // command waiting for its answer, not one still to be sent.
        ASSERT_TRUE(phone->waitFor("AT+COPS=?\r", 3s));
        const auto start = Clock::now();
        EXPECT_EQ(CellCancelCommand(cell), 1);
        ASSERT_EQ(scan.wait_for(1s), std::future_status::ready);
        EXPECT_EQ(scan.get(), 0);
        EXPECT_LT(Clock::now() - start, 200ms);
        EXPECT_STREQ(answer, "");
        Close();
    }
}

TEST_F(NetworkTest, ServerThatStopsDuringACallIsALostLineSaidOnce) {
    Ser2net server(phone->devicePath(), true);
    ASSERT_TRUE(server.ok());
    OpenAt(server.url());
    ASSERT_EQ(CellDial(cell, "123"), 1);
    auto up = WaitForEvent(EventCallResult, 5s);
    ASSERT_TRUE(up.has_value());
    ASSERT_EQ(up->param, CallSuccess);
    server.stop();
    const auto stopped = Clock::now();
    ExpectLineLostOnce();
    // Half a second of this goes on the helper's wait for a second event, which leaves about one
    // second for the loss to be noticed.
    EXPECT_LT(Clock::now() - stopped, 1s + 500ms);
    EXPECT_FALSE(WaitForEvent(EventCallResult, 0ms).has_value());
}

TEST_F(NetworkTest, SubnegotiationThatNeverEndsIsALostLineSaidOnce) {
    // The relay stands in for ser2net because the test has to put telnet bytes of its own into the
    // stream towards the driver.
    TelnetRelay server(phone->devicePath());
    ASSERT_TRUE(server.ok());
    OpenAt(server.url());
    char answer[64];
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 1000), 1);
    using namespace telnet;
    ASSERT_TRUE(server.send(
        {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort), 107, 0}));
    // The phone goes on talking, past the longest subnegotiation there can be.
    const auto start = Clock::now();
    // "\r\nRING\r\n" is 8 bytes, hence the step. The loop sends more than kSubnegotiationMax bytes
    // in all, and since the subnegotiation is still open they count as its contents, not as rings.
    for (size_t sent = 0; sent <= kSubnegotiationMax; sent += 8) phone->send("\r\nRING\r\n");
    ExpectLineLostOnce();
    EXPECT_LT(Clock::now() - start, 1s);
}

// A subnegotiation is a few bytes sent at once: one split over two sends is taken, one left
// open is a lost line within its time, whatever little the phone says meanwhile.
TEST_F(NetworkTest, SubnegotiationLeftOpenIsALostLineWithinItsTime) {
    TelnetRelay server(phone->devicePath());
    ASSERT_TRUE(server.ok());
    OpenAt(server.url());
    using namespace telnet;
    const char iac = static_cast<char>(kIac);
    // The first piece ends inside the subnegotiation. The pause after it has to stay shorter than
    // kSubnegotiationMs, or the line would rightly be given up before the end arrives.
    ASSERT_TRUE(server.send({iac, static_cast<char>(kSb), static_cast<char>(kComPort), 107}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(server.send({0, iac, static_cast<char>(kSe)}));
    char answer[64];
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 1000), 1);
    EXPECT_STREQ(answer, "\r\nTarvo\r\n\r\nOK\r\n");
    // Waits longer than kSubnegotiationMs, so a time limit left running after the subnegotiation
    // ended would show itself here.
    EXPECT_FALSE(WaitForEvent(EventLineLost, kSubnegotiationMs * 1ms + 500ms).has_value());

    ASSERT_TRUE(server.send({iac, static_cast<char>(kSb), static_cast<char>(kComPort), 107, 0}));
    const auto start = Clock::now();
    phone->send("\r\nRING\r\n");  // far from the longest subnegotiation
    ExpectLineLostOnce();
    const auto took = Clock::now() - start;
    // The clock is read after the bytes are sent, so the driver may have started counting slightly
    // earlier; the lower bound allows 100 ms for that. The upper one has to hold the helper's own
    // half second as well.
    EXPECT_GE(took, kSubnegotiationMs * 1ms - 100ms);
    EXPECT_LT(took, kSubnegotiationMs * 1ms + 1s);
}

TEST_F(NetworkTest, AFloodOfOptionOffersGetsEveryRefusalAndTheDialogueGoesOn) {
    using namespace telnet;
    std::string offers;
    for (int option = 0; option < 256; ++option) {
        for (uint8_t verb : {kWill, kDo}) {
            // Appended as a list of characters, not as a C string, because option 0 is a zero byte
            // and would end a string.
            offers += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
        }
    }
    TelnetRelay server(phone->devicePath(), offers + offers);
    ASSERT_TRUE(server.ok());
    OpenAt(server.url());
    char answer[64];
    ASSERT_EQ(CellCommand(cell, "AT+CGMI", answer, sizeof answer, 1000), 1);
    EXPECT_STREQ(answer, "\r\nTarvo\r\n\r\nOK\r\n");
    // What the client said of each option, in order.
    std::map<std::pair<uint8_t, uint8_t>, int> said;
    const std::string commands = server.commands();
    // Steps over each three-byte command as a whole. Without the extra two, the option byte in
    // kIac kDont 255 would be taken for the kIac of another command. Subnegotiations are passed
    // byte by byte, kSb being below kWill.
    for (size_t i = 0; i + 2 < commands.size(); ++i) {
        const auto verb = static_cast<uint8_t>(commands[i + 1]);
        if (static_cast<uint8_t>(commands[i]) != kIac || verb < kWill) continue;
        ++said[{verb, static_cast<uint8_t>(commands[i + 2])}];
        i += 2;
    }
    for (int option = 0; option < 256; ++option) {
        SCOPED_TRACE(option);
        const auto o = static_cast<uint8_t>(option);
        const bool wanted = o == kBinary || o == kSuppressGoAhead || o == kComPort;
        // Looking up a pair that was never said creates it with a count of 0, which is what the
        // wanted options need. The others must show 1 although each was offered twice.
        EXPECT_EQ(said[std::pair(kDont, o)], wanted ? 0 : 1);
        EXPECT_EQ(said[std::pair(kWont, o)], wanted ? 0 : 1);
    }
}

TEST_F(NetworkTest, LocalTerminalWhoseFarEndGoesIsALostLineToo) {
    Open();
    // No server is involved: the far end of the local terminal goes away, and the driver has to
    // report it as it does a dropped connection.
    phone->hangUp();
    ASSERT_TRUE(WaitForEvent(EventLineLost, 3s).has_value());
    StorageInfo info{};
    EXPECT_EQ(CellSmsMemory(cell, 0, &info), 0);
    EXPECT_FALSE(WaitForEvent(EventLineLost, 300ms).has_value());
}

TEST_F(NetworkTest, ServersThatRefuseOrAreAlreadyTakenGiveNoContext) {
    const auto start = Clock::now();
    // Nobody listens on this port, so the connection is refused; the name after it fails earlier,
    // as .invalid is reserved and never resolves.
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort());
    EXPECT_EQ(InitializeCell(nobody.c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(InitializeCell("rfc2217://no-such-host.invalid:2000", nullptr, nullptr, nullptr),
              nullptr);
    // Malformed names: no port, no host, a bracket left open, and a port that is not all digits.
    // Each has to give null.
    for (const char *name :
         {"rfc2217://127.0.0.1", "tcp://:80", "rfc2217://[::1:80", "tcp://127.0.0.1:8x"}) {
        EXPECT_EQ(InitializeCell(name, nullptr, nullptr, nullptr), nullptr) << name;
    }
    EXPECT_LT(Clock::now() - start, 5s);

    // ser2net serves one client at a time.
    Ser2net server(phone->devicePath(), true);
    ASSERT_TRUE(server.ok());
    // This context stays open during the next call, so the second client meets a server that is
    // already taken.
    OpenAt(server.url());
    EXPECT_EQ(InitializeCell(server.url().c_str(), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(NetworkTest, ServerThatSaysNothingHoldsNothingPastItsBounds) {
    SilentServer silent;
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(silent.port());
    const auto start = Clock::now();
    // OpenAt requires a context, so a server that never replies is treated like a phone that does
    // not answer, not like a failed connection.
    OpenAt(name);  // a silent phone, after the serial-port options had their time
    EXPECT_LT(Clock::now() - start, 37s);
    const auto command = Clock::now();
    char answer[16];
    // The command returns 0 once its own 300 ms are over; the silent connection must add no long
    // wait to that, nor to the closing below.
    EXPECT_EQ(CellCommand(cell, "AT", answer, sizeof answer, 300), 0);
    EXPECT_LT(Clock::now() - command, 2s);
    const auto closing = Clock::now();
    Close();
    EXPECT_LT(Clock::now() - closing, 1s);
}

}  // namespace
}  // namespace tarvo::test
