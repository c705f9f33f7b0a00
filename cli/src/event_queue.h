// Notifications from the driver, handed from its monitor thread to the main thread. The
// driver calls back with its context lock held, so the callback only copies the event into the
// queue and returns; printing and every call into the driver happen on the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo::cli {

struct Event {
    int32_t code = 0;    // a CellEvent
    int64_t value = 0;   // CallResult or CallStatus
    std::string number;  // caller number of EventCallerId, as the driver gave it (code page 1251)
    SmsRecord record{};  // copy of the record of EventSms
    std::chrono::system_clock::time_point time;  // when it arrived
    uint64_t sequence = 0;  // 1 for the first event of the run, then counting up
};

class EventQueue {
  public:
    enum class Wait { Event, TimedOut, Interrupted };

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

    // The next event, in order of arrival. Events that came before an interruption are still
    // handed out first, so nothing the phone reported is lost from the output.
    Wait next(std::chrono::steady_clock::time_point deadline, Event &event);
    // The sequence number of the last event queued so far.
    uint64_t lastSequence() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;           // guarded by mutex_
    bool interrupted_ = false;           // guarded by mutex_
    std::function<void()> onInterrupt_;  // guarded by mutex_
    uint64_t sequence_ = 0;              // guarded by mutex_
};

}  // namespace tarvo::cli
