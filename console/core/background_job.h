// One job at a time on a thread of its own, for calls that block (the phone may take seconds
// to answer each) while the window they serve stays responsive. The job reports through
// Post(), whose tasks run in order on the owner's thread when the owner calls RunPosted();
// `wake`, called on the job's thread, tells the owner there is something to run (a window
// message posted to it). The job looks at Cancelled() between its calls and ends early when
// asked. Nothing the job posted runs after this object is gone, and destroying it cancels the
// job and waits for it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvo::console {

class BackgroundJob {
  public:
    explicit BackgroundJob(std::function<void()> wake);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob &) = delete;
    BackgroundJob &operator=(const BackgroundJob &) = delete;

    // Starts `job` on a new thread; `finished` runs on the owner's thread once it has returned
    // and everything it posted has run. False, and nothing started, while another job runs.
    bool Start(std::function<void()> job, std::function<void()> finished);
    void Cancel() { cancelled_ = true; }
    // Waits until the running job has returned; ask it with Cancel() first to end early. What
    // it posted, and its `finished`, still run on the owner's thread afterwards, in order. For
    // a caller that must know no call of the job is under way (a slot about to be released):
    // the job's current call ends within its time-out.
    void Wait();
    bool Running() const { return running_; }

    // For the job.
    bool Cancelled() const { return cancelled_.load(); }
    void Post(std::function<void()> task);

    // For the owner, on its thread: runs what the job posted.
    void RunPosted();

  private:
    std::function<void()> wake_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    bool running_ = false;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;  // guarded by mutex_
};

}  // namespace tarvo::console
