// Notifications from the driver, handed from its monitor thread to the main thread. The
// driver calls back with its context lock held, so the callback only copies the event into the
// queue and returns; printing and every call into the driver happen on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo::cli {

// The code of an event that stands for events the queue had no room for.
inline constexpr int32_t kEventsDropped = -1;

struct Event {
    int32_t code = 0;    // a CellEvent, or kEventsDropped
    int64_t value = 0;   // CallResult or CallStatus; how many were dropped
    std::string number;  // caller number of EventCallerId, as the driver gave it (code page 1251)
    SmsRecord record{};  // copy of the record of EventSms
    // Copy of the record of EventLongSms; shared, so that the queue holds its 1388 bytes only
    // for the events that have one.
    std::shared_ptr<const LongSmsRecord> joined;
    std::chrono::system_clock::time_point time;  // when it arrived (the first one dropped)
    uint64_t sequence = 0;  // 1 for the first event of the run, then counting up
};

// Holds at most kCapacity events: a phone that reports faster than they are handed out (a flood
// of rings, a slow reader of the output) costs no more memory than that. Events that find the
// queue full, and those after them until half of it has been handed out, are dropped and
// counted, and one event of code kEventsDropped stands where they would have been, in order
// with the others; the line-lost event, the last there is, always finds room.
class EventQueue {
  public:
    enum class Wait { Event, TimedOut, Interrupted };

    static constexpr std::size_t kCapacity = 1000;

    // The driver's callback; userData is the queue.
    static void Callback(int32_t event, intptr_t param, void *userData);

    void push(Event event);
    // Wakes every wait for good: the run was interrupted.
    void interrupt();
    bool interrupted() const;
    // Runs `hook` on the thread that interrupts (at once when the run is interrupted already),
    // for a command blocked in the driver that a close of the context ends; null removes it.
    // A hook may still run once just after it was removed.
    void onInterrupt(std::function<void()> hook);

    // The next event, in order of arrival, unless the deadline has passed: a wait ends on time
    // however many events are queued. Events that came before an interruption are still
    // handed out first (at most kCapacity of them), so nothing the phone reported is lost from
    // the output; those that come after it are not.
    Wait next(std::chrono::steady_clock::time_point deadline, Event &event);
    // The next event already queued, without waiting, whatever the time or an interruption.
    bool take(Event &event);
    // Empties the queue; returns how many events it held, those it had dropped included.
    uint64_t discard();
    // The sequence number of the last event queued so far.
    uint64_t lastSequence() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;           // guarded by mutex_
    std::size_t held_ = 0;               // guarded by mutex_: events_ but the dropped-notes
    bool dropping_ = false;              // guarded by mutex_
    bool interrupted_ = false;           // guarded by mutex_
    uint64_t interruptedAfter_ = 0;      // guarded by mutex_: the last sequence before it
    std::function<void()> onInterrupt_;  // guarded by mutex_
    uint64_t sequence_ = 0;              // guarded by mutex_
};

}  // namespace tarvo::cli
