#include "event_queue.h"

#include <cstring>

namespace tarvo::cli {

void EventQueue::Callback(int32_t code, intptr_t param, void *userData) {
    auto *queue = static_cast<EventQueue *>(userData);
    Event event;
    event.code = code;
    event.time = std::chrono::system_clock::now();
    switch (code) {
        case EventCallerId:
            if (param != 0) {
                // The driver's text is zero-terminated; a caller number is short, so anything
                // past a generous bound is not kept.
                const char *number = reinterpret_cast<const char *>(param);
                event.number.assign(number, ::strnlen(number, 64));
            }
            break;
        case EventSms:
            if (param != 0) {
                std::memcpy(&event.record, reinterpret_cast<const void *>(param),
                            sizeof event.record);
            }
            break;
        default:
            event.value = param;
            break;
    }
    try {
        queue->push(std::move(event));
    } catch (...) {
        // No memory for one more event: it is dropped rather than thrown into the driver.
    }
}

void EventQueue::push(Event event) {
    {
        std::lock_guard lock(mutex_);
        event.sequence = ++sequence_;
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

void EventQueue::interrupt() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
        hook = onInterrupt_;
    }
    changed_.notify_all();
    if (hook) hook();
}

void EventQueue::onInterrupt(std::function<void()> hook) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        onInterrupt_ = hook;
        now = interrupted_;
    }
    if (now && hook) hook();
}

bool EventQueue::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

EventQueue::Wait EventQueue::next(std::chrono::steady_clock::time_point deadline, Event &event) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return !events_.empty() || interrupted_; });
    if (!events_.empty()) {
        event = std::move(events_.front());
        events_.pop_front();
        return Wait::Event;
    }
    return interrupted_ ? Wait::Interrupted : Wait::TimedOut;
}

uint64_t EventQueue::lastSequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

}  // namespace tarvo::cli
