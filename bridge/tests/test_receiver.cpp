/*
 * Runs queued tasks one at a time on a dedicated thread and records the messages handled there.
 * Work enters the queue through post, either directly or through the window's function pointers,
 * and loop takes it out in order. One mutex guards the queue, the records, the handler and the
 * stop flags, and one condition variable announces changes to them. Tasks and handlers run with
 * that mutex released, so they can call back into the receiver.
 */
#include "test_receiver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarvo::bridge::test {

TestReceiver::TestReceiver() {
    window_.post = postTask;
    window_.handle = handleMessage;
    window_.owner = this;
    // Started last, because the new thread may run tasks at once and they can reach window_.
    thread_ = std::thread([this] { loop(); });
}

TestReceiver::~TestReceiver() {
    std::unique_lock guard(mutex_);
    // loop checks this flag only together with an empty queue, so queued tasks still run. join has
    // no time limit, which is why ended_ is awaited first.
    stopping_ = true;
    changed_.notify_all();
    // A stuck receiver means a test has already failed; end the run instead of hanging it.
    if (!changed_.wait_for(guard, 10s, [this] { return ended_; })) {
        std::fprintf(stderr, "test receiver: a task did not return within 10 s\n");
        std::abort();
    }
    guard.unlock();
    thread_.join();
}

void TestReceiver::setHandler(Handler handler) {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

void TestReceiver::post(std::function<void()> task) {
    std::lock_guard guard(mutex_);
    tasks_.push_back(std::move(task));
    changed_.notify_all();
}

// Called from a task on the receiver's own thread, this can only time out: the new task waits
// behind the one that is blocked here.
bool TestReceiver::run(std::function<void()> task, std::chrono::milliseconds limit) {
    struct Completion {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared, so that a task that outlives a failed wait does not touch a dead frame.
    auto completion = std::make_shared<Completion>();
    post([completion, task = std::move(task)] {
        task();
        std::lock_guard guard(completion->mutex);
        completion->done = true;
        completion->changed.notify_all();
    });
    std::unique_lock guard(completion->mutex);
    return completion->changed.wait_for(guard, limit, [&] { return completion->done; });
}

bool TestReceiver::waitForMessages(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock guard(mutex_);
    // Messages are counted when recorded, before their handler runs, so a true result does not
    // mean the last handler has returned. A following run with an empty task waits for that.
    return changed_.wait_for(guard, limit, [&] { return messages_.size() >= count; });
}

std::vector<ReceivedMessage> TestReceiver::messages() const {
    std::lock_guard guard(mutex_);
    return messages_;
}

size_t TestReceiver::messageCount() const {
    std::lock_guard guard(mutex_);
    return messages_.size();
}

size_t TestReceiver::tasksWaiting() const {
    std::lock_guard guard(mutex_);
    return tasks_.size();
}

void TestReceiver::postTask(CellWindow *window, void (*task)(void *), void *arg) {
    static_cast<Window *>(window)->owner->post([task, arg] { task(arg); });
}

void TestReceiver::handleMessage(CellWindow *window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) {
    TestReceiver &self = *static_cast<Window *>(window)->owner;
    ReceivedMessage received;
    received.message = message;
    received.wParam = wParam;
    received.lParam = lParam;
    received.thread = std::this_thread::get_id();
    // The text and records are copied now, so that tests can read them after the sender has reused
    // its memory.
    if (wParam == EventCallerId) received.callerNumber = reinterpret_cast<const char *>(lParam);
    if (wParam == EventSms) std::memcpy(&received.sms, reinterpret_cast<const void *>(lParam), 196);
    if (wParam == EventLongSms) {
        std::memcpy(&received.longSms, reinterpret_cast<const void *>(lParam), 1388);
    }
    Handler handler;
    {
        std::lock_guard guard(self.mutex_);
        // loop has already removed the running task, so 0 means nothing is queued behind this
        // message.
        received.tasksWaiting = self.tasks_.size();
        self.messages_.push_back(received);
        self.changed_.notify_all();
        // Copied so that the call below needs no lock: a handler may block on a gate while other
        // threads read messages or post tasks.
        handler = self.handler_;
    }
    if (handler) handler(received);
}

void TestReceiver::loop() {
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) break;  // stopping, and nothing left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        guard.lock();
    }
    ended_ = true;
    changed_.notify_all();
}

void Gate::open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(mutex_);
    // An already open gate returns true at once, so open may come before wait.
    return changed_.wait_for(guard, limit, [this] { return open_; });
}

}  // namespace tarvo::bridge::test
