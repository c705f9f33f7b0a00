// A receiver for the bridge's tests: a thread with its own task queue that implements
// CellWindow, as a windowed program's message loop would. post() queues, the thread runs the
// tasks in order, handle() records each message with the thread it ran on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tarvo/tarvo_help.h"

namespace tarvo::bridge::test {

using namespace std::chrono_literals;

struct ReceivedMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string callerNumber;  // wParam 0: the text lParam pointed to while handled
    SmsRecord sms{};           // wParam 4: the record lParam pointed to while handled
    LongSmsRecord longSms{};   // wParam 6: the record lParam pointed to while handled
    std::thread::id thread;
    size_t tasksWaiting = 0;  // tasks queued behind this one when it was handled
};

class TestReceiver {
  public:
    // Called on the receiver's thread inside handle, after the message has been recorded.
    using Handler = std::function<void(const ReceivedMessage &)>;

    TestReceiver();
    // Runs what is still queued (so that given-up deliveries free their state), then stops.
    // The slots that deliver here must be released before.
    ~TestReceiver();

    TestReceiver(const TestReceiver &) = delete;
    TestReceiver &operator=(const TestReceiver &) = delete;

    CellWindow *window() { return &window_; }
    std::thread::id threadId() const { return thread_.get_id(); }
    void setHandler(Handler handler);

    // Queues a task without waiting for it.
    void post(std::function<void()> task);
    // Runs task on the receiver's thread and waits for it; false when limit passes first.
    bool run(std::function<void()> task, std::chrono::milliseconds limit = 10s);

    // True once at least count messages have been handled; false when limit passes first.
    bool waitForMessages(size_t count, std::chrono::milliseconds limit = 5s) const;
    std::vector<ReceivedMessage> messages() const;
    size_t messageCount() const;
    size_t tasksWaiting() const;

  private:
    struct Window : CellWindow {
        TestReceiver *owner;
    };
    static void postTask(CellWindow *window, void (*task)(void *), void *arg);
    static void handleMessage(CellWindow *window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
    void loop();

    Window window_{};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<ReceivedMessage> messages_;
    Handler handler_;
    bool stopping_ = false;
    bool ended_ = false;
    std::thread thread_;
};

// A one-way gate with bounded waits.
class Gate {
  public:
    void open();
    bool wait(std::chrono::milliseconds limit = 5s);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace tarvo::bridge::test
