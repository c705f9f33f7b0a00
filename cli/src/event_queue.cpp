#include "event_queue.h"

#include <cstring>
#include <memory>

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
        case EventLongSms:
            break;  // copied below, where a lack of memory drops it
        default:
            event.value = param;
            break;
    }
    try {
        if (code == EventLongSms && param != 0) {
            event.joined = std::make_shared<const LongSmsRecord>(
                *reinterpret_cast<const LongSmsRecord *>(param));
        }
        queue->push(std::move(event));
    } catch (...) {
        // No memory for one more event: it is dropped rather than thrown into the driver.
    }
}

void EventQueue::push(Event event) {
    {
        std::lock_guard lock(mutex_);
        event.sequence = ++sequence_;
        // Once full, the queue takes events again only when half of it has been handed out:
        // a flood shows as runs of events with one count between them, not as a count after
        // every other event.
        if (held_ >= kCapacity) dropping_ = true;
        if (dropping_ && held_ <= kCapacity / 2) dropping_ = false;
        if (dropping_ && event.code != EventLineLost) {
            if (events_.empty() || events_.back().code != kEventsDropped) {
                Event dropped;
                dropped.code = kEventsDropped;
                dropped.time = event.time;
                dropped.sequence = event.sequence;
                events_.push_back(std::move(dropped));
            }
            ++events_.back().value;
            return;  // nothing new to hand out
        }
        ++held_;
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

void EventQueue::interrupt() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (!interrupted_) interruptedAfter_ = sequence_;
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
    const bool handOut = !events_.empty() &&
                         (!interrupted_ || events_.front().sequence <= interruptedAfter_) &&
                         std::chrono::steady_clock::now() < deadline;
    if (!handOut) return interrupted_ ? Wait::Interrupted : Wait::TimedOut;
    event = std::move(events_.front());
    events_.pop_front();
    if (event.code != kEventsDropped) --held_;
    return Wait::Event;
}

bool EventQueue::take(Event &event) {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return false;
    event = std::move(events_.front());
    events_.pop_front();
    if (event.code != kEventsDropped) --held_;
    return true;
}

uint64_t EventQueue::discard() {
    std::lock_guard lock(mutex_);
    uint64_t count = 0;
    for (const Event &event : events_) {
        count += event.code == kEventsDropped ? static_cast<uint64_t>(event.value) : 1;
    }
    events_.clear();
    held_ = 0;
    return count;
}

uint64_t EventQueue::lastSequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

}  // namespace tarvo::cli
