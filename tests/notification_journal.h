// The notifications of one driver context as they came, for tests that wait for them one kind
// at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::test {

struct Seen {
    int32_t event;
    intptr_t param;
    std::string caller;  // EventCallerId: a copy of the number
    SmsRecord sms;       // EventSms: a copy of the record
};

class Journal {
  public:
    // The driver's callback; userData is the journal.
    static void Callback(int32_t event, intptr_t param, void *self) {
        auto *journal = static_cast<Journal *>(self);
        Seen seen{event, param, {}, {}};
        if (event == EventCallerId) seen.caller = reinterpret_cast<const char *>(param);
        if (event == EventSms) seen.sms = *reinterpret_cast<const SmsRecord *>(param);
        std::lock_guard<std::mutex> guard(journal->mutex_);
        journal->seen_.push_back(seen);
        journal->changed_.notify_all();
    }

    // Waits for the first notification of that kind that has not been taken yet.
    bool Next(int32_t event, Seen &out,
              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(mutex_);
        bool found = false;
        changed_.wait_for(guard, timeout, [&] {
            for (size_t i = taken_; i < seen_.size(); ++i) {
                if (seen_[i].event != event) continue;
                out = seen_[i];
                taken_ = i + 1;
                found = true;
                return true;
            }
            return false;
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    size_t taken_ = 0;
};

}  // namespace tarvo::test
