// The bridge's exports against simulated phones, through the real driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"
#include "test_receiver.h"

namespace tarvo::bridge {
namespace {

using namespace std::chrono_literals;
using tarvo::sim::SimPhone;
using test::Gate;
using test::ReceivedMessage;
using test::TestReceiver;

constexpr uint32_t kMessage = 2025;

class BridgePhoneTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (uint32_t slot : opened_) InvalidateCellObject(slot);
    }

    int32_t open(uint32_t slot, const std::string &port, uint32_t message = kMessage) {
        const int32_t result =
            InitializeCellObject(slot, port.c_str(), nullptr, receiver.window(), message);
        if (result == 1) opened_.push_back(slot);
        return result;
    }

    TestReceiver receiver;  // declared first: outlives the slots that deliver to it
    SimPhone phone;

  private:
    std::vector<uint32_t> opened_;
};

TEST_F(BridgePhoneTest, SlotsBeyond31AndEmptySlotsAreRefusedWithoutReachingTheDriver) {
    SimPhone other;
    EXPECT_EQ(open(32, other.devicePath()), 0);
    EXPECT_EQ(open(UINT32_MAX, other.devicePath()), 0);
    InvalidateCellObject(32);
    InvalidateCellObject(5);

    // An empty slot has no driver context: a forwarder that called the driver anyway would
    // hand it a null handle.
    StorageInfo info{};
    SmsRecord record{};
    int32_t reference = -1;
    const std::function<int32_t(uint32_t)> forwarders[] = {
        [](uint32_t s) { return CellObjectDial(s, "5551234"); },
        [](uint32_t s) { return CellObjectDtmf(s, '5', 1); },
        [](uint32_t s) { return CellObjectHup(s); },
        [](uint32_t s) { return CellObjectMute(s, 1); },
        [](uint32_t s) { return CellObjectSpVolume(s, 3); },
        [&](uint32_t s) { return CellObjectMessage(s, "5551234", 1, 60, "hi", &reference); },
        [&](uint32_t s) { return CellObjectSmsMemory(s, 0, &info); },
        [&](uint32_t s) { return CellObjectReadSms(s, 0, 1, &record); },
        [](uint32_t s) { return CellObjectDeleteSms(s, 0, 1); },
        [](uint32_t s) {
            PhoneStatus status{};
            status.size = sizeof status;
            return CellObjectPhoneStatus(s, &status);
        },
        [](uint32_t s) {
            char answer[8] = "x";
            const int32_t result = CellObjectCommand(s, "AT", answer, sizeof answer, 100);
            return answer[0] == '\0' ? result : -1;
        },
        [](uint32_t s) { return CellObjectCancelCommand(s); },
    };
    for (uint32_t slot : {0u, 5u, 31u, 32u, 1000u, UINT32_MAX}) {
        for (size_t i = 0; i < std::size(forwarders); ++i) {
            EXPECT_EQ(forwarders[i](slot), 0) << "slot " << slot << ", forwarder " << i;
        }
    }
    EXPECT_EQ(reference, -1);
    EXPECT_FALSE(other.waitFor("AT", 200ms)) << other.received();
}

// A missing receiver, number or text is refused before the driver: no slot whose notifications
// would all be lost, no message to an empty address.
TEST_F(BridgePhoneTest, NullReceiverNumberOrTextIsRefused) {
    EXPECT_EQ(InitializeCellObject(3, phone.devicePath().c_str(), nullptr, nullptr, kMessage), 0);
    ASSERT_EQ(open(3, phone.devicePath()), 1) << "the slot stayed empty, the port free";
    phone.clearReceived();
    int32_t reference = -1;
    int32_t references[CellLongPartsMax] = {};
    int32_t sent = -1;
    EXPECT_EQ(CellObjectMessage(3, nullptr, 0, 360, "hi", &reference), 0);
    EXPECT_EQ(CellObjectMessage(3, "123", 0, 360, nullptr, &reference), 0);
    EXPECT_EQ(CellObjectLongMessage(3, nullptr, 0, 360, "hi", references, &sent), 0);
    EXPECT_EQ(sent, 0);
    sent = -1;
    EXPECT_EQ(CellObjectLongMessage(3, "123", 0, 360, nullptr, references, &sent), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(reference, -1);
    EXPECT_FALSE(phone.waitFor("AT+CMGS", 200ms)) << phone.received();
}

TEST_F(BridgePhoneTest, ForwardersPassArgumentsAndResultsUnchanged) {
    ASSERT_EQ(open(7, phone.devicePath()), 1);
    phone.answer("AT+VTS=5,3", {"\r\nOK\r\n"});
    phone.answer("AT+CMUT=1", {"\r\nERROR\r\n"});
    phone.answer("AT+CLVL=4", {"\r\nOK\r\n"});
    phone.answer("ATD5551234;", {"\r\nOK\r\n"});
    phone.answer("AT+CHUP", {"\r\nOK\r\n"});
    phone.clearReceived();

    struct Case {
        const char *command;
        std::function<int32_t()> call;
        int32_t result;
    };
    const Case cases[] = {
        {"AT+VTS=5,3", [] { return CellObjectDtmf(7, '5', 3); }, 1},
        {"AT+CMUT=1", [] { return CellObjectMute(7, 1); }, 0},
        {"AT+CLVL=4", [] { return CellObjectSpVolume(7, 4); }, 1},
        {"ATD5551234;", [] { return CellObjectDial(7, "5551234"); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(phone.waitFor(std::string(c.command) + "\r", 2s)) << phone.received();
    }
    // The call is up once the monitor has seen the phone's OK; the hang-up is then raised on
    // the caller's thread, inside CellHup, and still reaches the receiver via the dispatcher.
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(CellObjectHup(7), 1);
    EXPECT_TRUE(phone.waitFor("AT+CHUP\r", 2s)) << phone.received();
    ASSERT_TRUE(receiver.waitForMessages(2));
    const std::vector<ReceivedMessage> got = receiver.messages();
    EXPECT_EQ(got[0].wParam, uintptr_t{EventCallResult});
    EXPECT_EQ(got[0].lParam, intptr_t{CallSuccess});
    EXPECT_EQ(got[1].wParam, uintptr_t{EventCallResult});
    EXPECT_EQ(got[1].lParam, intptr_t{CallCancelled});
}

TEST_F(BridgePhoneTest, MessageAndStorageForwardersReachTheDriver) {
    ASSERT_EQ(open(5, phone.devicePath()), 1);
    int32_t reference = -1;
    ASSERT_EQ(CellObjectMessage(5, "123", 1, 360, "hello", &reference), 1);
    EXPECT_EQ(reference, 1) << "the phone's first reference";
    ASSERT_EQ(phone.sentPdus().size(), 1u);
    EXPECT_EQ(phone.sentPdus()[0], "003100038121F300004705E8329BFD06");

    phone.newMessage("456", "hi");
    ASSERT_TRUE(receiver.waitForMessages(1)) << "the announced message";
    StorageInfo info{};
    ASSERT_EQ(CellObjectSmsMemory(5, 0, &info), 1);
    EXPECT_STREQ(info.name, "SM");
    EXPECT_EQ(info.used, 1);
    SmsRecord record{};
    ASSERT_EQ(CellObjectReadSms(5, 0, 1, &record), 1);
    EXPECT_STREQ(record.number, "456");
    EXPECT_STREQ(record.text, "hi");
    EXPECT_EQ(CellObjectDeleteSms(5, 0, 1), 1);
    EXPECT_EQ(phone.used("SM"), 0);

    PhoneStatus status{};
    status.size = sizeof status;
    ASSERT_EQ(CellObjectPhoneStatus(5, &status), 1);
    EXPECT_STREQ(status.model, "Simulated phone");
    EXPECT_EQ(status.registration, RegistrationHome);
    char answer[64];
    EXPECT_EQ(CellObjectCommand(5, "AT+CGSN", answer, sizeof answer, 1000), 1);
    EXPECT_STREQ(answer, "\r\n490154203237518\r\n\r\nOK\r\n");

    // A command the phone is slow to answer, cancelled from another thread.
    EXPECT_EQ(CellObjectCancelCommand(5), 0) << "none runs";
    phone.silence("AT+COPS=?");
    std::atomic<int32_t> scanned{-1};
    std::thread scan([&] {
        char list[64];
        scanned = CellObjectCommand(5, "AT+COPS=?", list, sizeof list, 20000);
    });
    ASSERT_TRUE(phone.waitFor("AT+COPS=?\r", 2s));
    EXPECT_EQ(CellObjectCancelCommand(5), 1);
    scan.join();  // bounded by the command's time-out should the cancel not reach it
    EXPECT_EQ(scanned, 0);
}

TEST_F(BridgePhoneTest, LongMessagesBothWays) {
    ASSERT_EQ(open(7, phone.devicePath()), 1);
    const std::string text(200, 'a');
    int32_t references[CellLongPartsMax] = {};
    int32_t sent = -1;
    ASSERT_EQ(CellObjectLongMessage(7, "123", 0, 0, text.c_str(), references, &sent), 1);
    EXPECT_EQ(sent, 2);
    EXPECT_GT(references[1], 0);
    ASSERT_EQ(phone.sentMessages().size(), 1u);
    EXPECT_EQ(phone.sentMessages()[0].text, text);
    sent = -1;
    EXPECT_EQ(CellObjectLongMessage(8, "123", 0, 0, "x", references, &sent), 0);
    EXPECT_EQ(sent, 0) << "an empty slot";

    ASSERT_EQ(CellObjectJoinMessages(7, 1), 1);
    phone.newLongMessage("456", std::string(300, 'b'), {.order = {2, 1}});
    ASSERT_TRUE(receiver.waitForMessages(1));
    const ReceivedMessage got = receiver.messages()[0];
    EXPECT_EQ(got.wParam, uintptr_t{EventLongSms});
    EXPECT_EQ(got.thread, receiver.threadId());
    EXPECT_EQ(got.longSms.complete, 1);
    EXPECT_EQ(std::string(got.longSms.text), std::string(300, 'b'));
    EXPECT_EQ(got.longSms.locations[1].index, 1) << "part 2 came first";

    SmsRecord record{};
    SmsPartInfo part{};
    ASSERT_EQ(CellObjectReadSmsPart(7, 0, 2, &record, &part), 1);
    EXPECT_EQ(part.part, 1);
    EXPECT_EQ(part.parts, 2);
    EXPECT_EQ(CellObjectReadSmsPart(9, 0, 2, &record, &part), 0);
}

TEST_F(BridgePhoneTest, NotificationsTravelFromThePhoneToTheReceiversThread) {
    ASSERT_EQ(open(0, phone.devicePath()), 1);
    const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
    phone.send("RING\r\n\r\n+CLIP: \"" + sixty + "\",129\r\n");
    ASSERT_TRUE(receiver.waitForMessages(2));

    // A stored message announced by the phone: an SMS-DELIVER from 79123456789 saying
    // "hello" in the 7-bit alphabet.
    phone.answer("AT+CPMS=\"SM\"", {"\r\nOK\r\n"});
    phone.answer("AT+CMGR=1", {"\r\n+CMGR: 0,,24\r\n"
                               "00"                // no service centre address
                               "04"                // SMS-DELIVER, no more messages to send
                               "0B919721436587F9"  // sender: 11 digits, international
                               "00"                // protocol identifier
                               "00"                // 7-bit alphabet
                               "21010112000000"    // service centre time stamp
                               "05E8329BFD06"      // 5 characters: "hello"
                               "\r\n\r\nOK\r\n"});
    phone.send("+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(receiver.waitForMessages(3));
    // The line goes: said once, like every other notification.
    phone.hangUp();
    ASSERT_TRUE(receiver.waitForMessages(4));

    const std::vector<ReceivedMessage> got = receiver.messages();
    EXPECT_EQ(got[0].wParam, uintptr_t{EventRing});
    EXPECT_EQ(got[0].lParam, 0);
    EXPECT_EQ(got[1].wParam, uintptr_t{EventCallerId});
    EXPECT_EQ(got[1].callerNumber, sixty.substr(0, 49));
    EXPECT_EQ(got[2].wParam, uintptr_t{EventSms});
    EXPECT_STREQ(got[2].sms.number, "79123456789");
    EXPECT_STREQ(got[2].sms.text, "hello");
    EXPECT_EQ(got[2].sms.type, 0);
    EXPECT_EQ(got[2].sms.messageRef, 0);
    EXPECT_EQ(got[2].sms.status, 0);
    EXPECT_EQ(got[3].wParam, uintptr_t{EventLineLost});
    EXPECT_EQ(got[3].lParam, 0);
    EXPECT_EQ(CellObjectMute(0, 1), 0);
    for (const ReceivedMessage &m : got) {
        EXPECT_EQ(m.message, kMessage);
        EXPECT_EQ(m.thread, receiver.threadId());
    }
}

TEST_F(BridgePhoneTest, ForwardersRacingAReleaseOnAnotherThreadTouchNothingFreed) {
    // Windows of a receiver ask the phone on threads of their own while the receiver releases
    // and opens the slot again; the sanitizer builds see any use of a freed slot object.
    std::atomic<bool> running{true};
    std::thread asker([&] {
        while (running.load()) {
            char answer[32];
            CellObjectCommand(9, "AT", answer, sizeof answer, 200);
            CellObjectMute(9, 0);
        }
    });
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(InitializeCellObject(9, phone.devicePath().c_str(), nullptr, receiver.window(),
                                       kMessage),
                  1);
        std::this_thread::sleep_for(20ms);
        InvalidateCellObject(9);
    }
    running = false;
    asker.join();
}

TEST_F(BridgePhoneTest, SecondOpenOfAnOpenSlotIsRefusedAndTheFirstKeepsDelivering) {
    ASSERT_EQ(open(4, phone.devicePath()), 1);
    SimPhone other;
    EXPECT_EQ(open(4, other.devicePath(), kMessage + 1), 0);
    EXPECT_FALSE(other.waitFor("AT", 200ms)) << other.received();

    phone.send("RING\r\n");
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.messages().at(0).wParam, uintptr_t{EventRing});
    EXPECT_EQ(receiver.messages().at(0).message, kMessage);
}

TEST_F(BridgePhoneTest, FailedOpenLeavesTheSlotReusable) {
    EXPECT_EQ(open(9, "/dev/no-such-port"), 0);
    EXPECT_EQ(CellObjectHup(9), 0);
    ASSERT_EQ(open(9, phone.devicePath()), 1);
    phone.send("RING\r\n");
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.messages().at(0).wParam, uintptr_t{EventRing});
}

// Writes "RING\r\n" to the phone every millisecond until stopped (at most for 20 s).
class RingFlood {
  public:
    explicit RingFlood(SimPhone &phone)
        : thread_([this, &phone] {
              const auto limit = std::chrono::steady_clock::now() + 20s;
              while (!stop_.load() && std::chrono::steady_clock::now() < limit) {
                  phone.send("RING\r\n");
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~RingFlood() {
        stop_ = true;
        thread_.join();
    }
    RingFlood(const RingFlood &) = delete;
    RingFlood &operator=(const RingFlood &) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(BridgePhoneTest, ReleaseFromTheReceiversThreadDuringAFloodNeverHangs) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const size_t before = receiver.messageCount();
        ASSERT_EQ(InitializeCellObject(0, phone.devicePath().c_str(), nullptr, receiver.window(),
                                       kMessage),
                  1);
        RingFlood flood(phone);
        ASSERT_TRUE(receiver.waitForMessages(before + 1));

        size_t handledWhenReleased = 0;
        ASSERT_TRUE(receiver.run([&] {
            InvalidateCellObject(0);
            handledWhenReleased = receiver.messageCount();
        })) << "the release hung";
        // Deliveries that were waiting in the receiver's queue behind the release run now and
        // must do nothing.
        ASSERT_TRUE(receiver.run([] {}));
        EXPECT_EQ(receiver.messageCount(), handledWhenReleased);
        EXPECT_EQ(CellObjectHup(0), 0);
    }
}

TEST_F(BridgePhoneTest, ReleaseFromInsideTheSlotsOwnHandlerEndsItsDeliveries) {
    ASSERT_EQ(open(2, phone.devicePath()), 1);
    // Shared with the handler, which stays installed after this test body returns: rings
    // still on the line reach the slot opened again below, and the driver raises them.
    auto released = std::make_shared<std::atomic<bool>>(false);
    receiver.setHandler([released](const ReceivedMessage &) {
        if (released->exchange(true)) return;
        InvalidateCellObject(2);
    });
    {
        RingFlood flood(phone);
        ASSERT_TRUE(receiver.waitForMessages(1));
        ASSERT_TRUE(receiver.run([] {})) << "the release hung";
    }
    EXPECT_TRUE(released->load());
    ASSERT_TRUE(receiver.run([] {}));
    EXPECT_EQ(receiver.messageCount(), 1u);
    // The slot is empty again and can be opened anew.
    ASSERT_EQ(open(2, phone.devicePath()), 1);
}

TEST(BridgeSlots, ThirtyTwoSlotsOpenAtOnceDeliverIndependently) {
    constexpr uint32_t kSlots = 32;
    std::vector<std::unique_ptr<TestReceiver>> receivers;
    std::vector<std::unique_ptr<SimPhone>> phones;
    for (uint32_t i = 0; i < kSlots; ++i) {
        receivers.push_back(std::make_unique<TestReceiver>());
        phones.push_back(std::make_unique<SimPhone>());
    }

    // Each slot is opened and released on a thread of its own: the initialisation dialogues
    // run side by side, and calls for one slot still come from one thread at a time.
    auto forEachSlot = [&](const std::function<void(uint32_t)> &action) {
        std::vector<std::thread> threads;
        for (uint32_t i = 0; i < kSlots; ++i) threads.emplace_back(action, i);
        for (std::thread &t : threads) t.join();
    };
    std::atomic<int> opened{0};
    forEachSlot([&](uint32_t i) {
        const int32_t result = InitializeCellObject(i, phones[i]->devicePath().c_str(), nullptr,
                                                    receivers[i]->window(), 3000 + i);
        if (result == 1) ++opened;
    });
    EXPECT_EQ(opened.load(), static_cast<int>(kSlots));

    // Slot 0's receiver is busy: the others deliver regardless.
    Gate gate;
    receivers[0]->post([&] { gate.wait(); });
    for (uint32_t i = 0; i < kSlots; ++i) {
        phones[i]->send("RING\r\n+CLIP: \"+7916000" + std::to_string(1000 + i) + "\",145\r\n");
    }
    for (uint32_t i = 1; i < kSlots; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(receivers[i]->waitForMessages(2));
        const std::vector<ReceivedMessage> got = receivers[i]->messages();
        EXPECT_EQ(got[0].message, 3000 + i);
        EXPECT_EQ(got[0].wParam, uintptr_t{EventRing});
        EXPECT_EQ(got[1].callerNumber, "+7916000" + std::to_string(1000 + i));
    }
    EXPECT_EQ(receivers[0]->messageCount(), 0u);
    gate.open();
    ASSERT_TRUE(receivers[0]->waitForMessages(2));
    EXPECT_EQ(receivers[0]->messages().at(1).callerNumber, "+79160001000");

    forEachSlot([](uint32_t i) { InvalidateCellObject(i); });
}

}  // namespace
}  // namespace tarvo::bridge
