// The queue and the dispatcher without a phone: notifications are raised by calling the
// driver callback directly on an object set up through the internals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "bridge_object.h"
#include "cell_object_callback.h"
#include "cell_object_dispatcher.h"
#include "test_receiver.h"

namespace tarvo::bridge {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::ReceivedMessage;
using test::TestReceiver;

constexpr uint32_t kMessage = 2025;

// An object with a running dispatcher and no driver context, released at the end.
class Dispatched {
  public:
    explicit Dispatched(TestReceiver &receiver) {
        object.window = receiver.window();
        object.message = kMessage;
        started_ = startDispatcher(object);
    }
    ~Dispatched() { release(); }
    Dispatched(const Dispatched &) = delete;
    Dispatched &operator=(const Dispatched &) = delete;

    bool started() const { return started_; }
    void raise(int32_t event, intptr_t param) { CellObjectCallback(event, param, &object); }
    DispatcherStop release() {
        if (!started_) return DispatcherStop::Joined;
        started_ = false;
        const DispatcherStop outcome = stopDispatcher(object);
        freeQueuedNodes(object);
        return outcome;
    }

    BridgeObject object;

  private:
    bool started_ = false;
};

class DispatcherTest : public ::testing::Test {
  protected:
    TestReceiver receiver;  // declared first: outlives the slot that delivers to it
    Dispatched slot{receiver};
};

struct ParameterCase {
    const char *name;
    int32_t event;
    intptr_t param;
    uintptr_t wParam;
    intptr_t lParam;
};

TEST_F(DispatcherTest, IntegerParametersAndUnknownCodesPassUnchanged) {
    const ParameterCase cases[] = {
        {"ring", EventRing, 0, 1, 0},
        {"call result", EventCallResult, CallBusy, 2, CallBusy},
        {"call status the phone made up", EventCallStatus, 77, 3, 77},
        {"unknown code", 7, 0x1234, 7, 0x1234},
        {"negative code", -1, -5, static_cast<uintptr_t>(intptr_t{-1}), -5},
    };
    ASSERT_TRUE(slot.started());
    for (const ParameterCase &c : cases) slot.raise(c.event, c.param);
    ASSERT_TRUE(receiver.waitForMessages(std::size(cases)));
    const std::vector<ReceivedMessage> got = receiver.messages();
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(got[i].message, kMessage);
        EXPECT_EQ(got[i].wParam, cases[i].wParam);
        EXPECT_EQ(got[i].lParam, cases[i].lParam);
    }
}

TEST_F(DispatcherTest, CallerNumberArrivesAsTheBridgesCopyCutTo49Characters) {
    struct Case {
        std::string driverText;
        std::string expected;
    };
    const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
    const Case cases[] = {
        {sixty, sixty.substr(0, 49)},
        {sixty.substr(0, 49), sixty.substr(0, 49)},
        {"+79161234567", "+79161234567"},
        {"", ""},
    };
    ASSERT_TRUE(slot.started());
    // The receiver is held up, so every delivery comes after the driver's text is gone.
    Gate gate;
    receiver.post([&] { gate.wait(); });
    for (const Case &c : cases) {
        std::string driverText = c.driverText;
        slot.raise(EventCallerId, reinterpret_cast<intptr_t>(driverText.c_str()));
        std::fill(driverText.begin(), driverText.end(), 'x');
    }
    gate.open();
    ASSERT_TRUE(receiver.waitForMessages(std::size(cases)));
    const std::vector<ReceivedMessage> got = receiver.messages();
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].wParam, uintptr_t{EventCallerId});
        EXPECT_EQ(got[i].callerNumber, cases[i].expected);
    }
}

TEST_F(DispatcherTest, SmsRecordArrivesAsTheBridgesCopy) {
    ASSERT_TRUE(slot.started());
    SmsRecord driverRecord{};
    std::strcpy(driverRecord.number, "79161234567");
    std::strcpy(driverRecord.text, "Привет");
    driverRecord.filler[0] = 0x5a;
    driverRecord.type = 2;
    driverRecord.messageRef = 200;
    driverRecord.status = 70;
    const SmsRecord sent = driverRecord;

    Gate gate;
    receiver.post([&] { gate.wait(); });
    slot.raise(EventSms, reinterpret_cast<intptr_t>(&driverRecord));
    // The driver reuses its record as soon as the callback has returned.
    std::memset(&driverRecord, 0xee, sizeof driverRecord);
    gate.open();

    ASSERT_TRUE(receiver.waitForMessages(1));
    const ReceivedMessage got = receiver.messages().at(0);
    EXPECT_EQ(got.wParam, uintptr_t{EventSms});
    EXPECT_NE(got.lParam, reinterpret_cast<intptr_t>(&driverRecord));
    EXPECT_EQ(std::memcmp(&got.sms, &sent, sizeof(SmsRecord)), 0);
}

TEST_F(DispatcherTest, BurstArrivesInOrderOneAtATimeOnTheReceiversThread) {
    ASSERT_TRUE(slot.started());
    // A slow receiver: a dispatcher that did not wait for each message would queue the next
    // ones behind it.
    receiver.setHandler([](const ReceivedMessage &) { std::this_thread::sleep_for(2ms); });
    for (intptr_t i = 0; i < 10; ++i) slot.raise(EventCallStatus, i);
    ASSERT_TRUE(receiver.waitForMessages(10));
    const std::vector<ReceivedMessage> got = receiver.messages();
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].lParam, static_cast<intptr_t>(i));
        EXPECT_EQ(got[i].thread, receiver.threadId());
        EXPECT_EQ(got[i].tasksWaiting, 0u) << "message " << i << " was not sent synchronously";
    }
}

TEST_F(DispatcherTest, ReleaseWaitsForAStartedDeliveryAndDropsWhatIsQueued) {
    ASSERT_TRUE(slot.started());
    Gate inside;
    Gate letGo;
    receiver.setHandler([&](const ReceivedMessage &m) {
        if (m.lParam != 0) return;
        inside.open();
        letGo.wait();
    });
    for (intptr_t i = 0; i < 6; ++i) slot.raise(EventCallStatus, i);
    ASSERT_TRUE(inside.wait());

    auto released = std::async(std::launch::async, [&] { return slot.release(); });
    EXPECT_EQ(released.wait_for(50ms), std::future_status::timeout)
        << "the release did not wait for the message being handled";
    letGo.open();
    ASSERT_EQ(released.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(released.get(), DispatcherStop::Joined);

    ASSERT_TRUE(receiver.run([] {}));
    EXPECT_EQ(receiver.messageCount(), 1u);
}

// The release runs on the receiver's thread while the dispatcher's task for the next message
// waits in that thread's queue behind it: the release must not wait for that task, and the
// task, when it runs later, must deliver nothing and touch nothing that was freed.
TEST(DispatcherRelease, FromTheReceiversThreadWithADeliveryQueuedBehindIt) {
    TestReceiver receiver;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto slot = std::make_unique<Dispatched>(receiver);
        ASSERT_TRUE(slot->started());
        bool posted = false;
        DispatcherStop outcome{};
        ASSERT_TRUE(receiver.run([&] {
            slot->raise(EventRing, 0);
            slot->raise(EventRing, 0);
            const auto limit = std::chrono::steady_clock::now() + 5s;
            while (receiver.tasksWaiting() == 0 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(100us);
            }
            posted = receiver.tasksWaiting() > 0;
            outcome = slot->release();
            slot.reset();
        })) << "the release hung";
        EXPECT_TRUE(posted);
        EXPECT_EQ(outcome, DispatcherStop::Joined);
        ASSERT_TRUE(receiver.run([] {}));
        EXPECT_EQ(receiver.messageCount(), 0u);
    }
}

// The receiver's handler of a slot releases that very slot: the dispatcher waits for that
// handler, so it cannot be joined there; it ends once the handler has returned and frees the
// object itself, and nothing more is delivered.
TEST(DispatcherRelease, FromInsideTheSlotsOwnHandler) {
    TestReceiver receiver;
    auto *object = new BridgeObject{};
    object->window = receiver.window();
    object->message = kMessage;
    ASSERT_TRUE(startDispatcher(*object));

    std::atomic<int> outcome{-1};
    receiver.setHandler([&](const ReceivedMessage &) {
        if (outcome.load() != -1) return;
        outcome = static_cast<int>(stopDispatcher(*object));
    });
    // Every notification is raised before the handler can release: in real use the driver
    // context, and with it every callback, is gone before the dispatcher is stopped.
    Gate gate;
    receiver.post([&] { gate.wait(); });
    for (intptr_t i = 0; i < 5; ++i) CellObjectCallback(EventCallStatus, i, object);
    gate.open();
    ASSERT_TRUE(receiver.waitForMessages(1));
    ASSERT_TRUE(receiver.run([] {}));
    EXPECT_EQ(outcome.load(), static_cast<int>(DispatcherStop::LeftToFree));
    EXPECT_EQ(receiver.messageCount(), 1u);
}

}  // namespace
}  // namespace tarvo::bridge
