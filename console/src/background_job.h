// One job at a time on a thread of its own, for calls that block (the phone may take seconds
// to answer each) while the window they serve stays responsive. The job reports through
// Post(), which runs a function on the owner's thread in order; it looks at Cancelled()
// between its calls and ends early when asked. Nothing the job posts runs after the owner is
// gone, and destroying the owner cancels the job and waits for it.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

class BackgroundJob : public QObject {
    Q_OBJECT
  public:
    explicit BackgroundJob(QObject *parent = nullptr);
    ~BackgroundJob() override;

    // Starts `job` on a new thread; `finished` runs on this object's thread once it has
    // returned and everything it posted has run. False, and nothing started, while another
    // job runs.
    bool Start(std::function<void()> job, std::function<void()> finished);
    void Cancel() { cancelled_ = true; }
    // Waits until the running job has returned; ask it with Cancel() first to end early. What
    // it posted, and its `finished`, still run on this object's thread afterwards, in order.
    // For a caller that must know no call of the job is under way (a slot about to be
    // released): the job's current call ends within its time-out.
    void Wait();
    bool Running() const { return running_; }

    // For the job.
    bool Cancelled() const { return cancelled_.load(); }
    void Post(std::function<void()> task);

  private:
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    bool running_ = false;
};
