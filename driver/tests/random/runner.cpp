/*
 * Runs the sessions on a set of worker threads and adds up their figures. The workers draw session
 * numbers from a shared counter, run and judge each session on their own, and take turns at the
 * totals and the caller's callback. Each notes in its slot what it is doing, and a watchdog thread
 * reads the slots and ends the whole process when one step outlasts the hang limit.
 */
#include "runner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::check {
namespace {

// What one worker is doing, for the watchdog.
struct Slot {
    // Guards the fields below, which the worker writes and the watchdog reads.
    std::mutex mutex;
    uint64_t seed = 0;
    std::string doing;  // empty: nothing
    Clock::time_point since{};
};

}  // namespace

Figures runSessions(const RunOptions &options, const SessionDone &done) {
    // No more workers than sessions, but at least one: with a count of 0 that worker finds nothing
    // to do and ends.
    const int jobs = std::max(1, std::min(options.jobs, options.count));
    // Held by pointer because a mutex cannot be moved when the vector grows.
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < jobs; ++i) slots.push_back(std::make_unique<Slot>());
    std::atomic<int> next{0};
    std::mutex resultMutex;
    Figures figures;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopped = false;
    std::thread watchdog([&] {
        std::unique_lock lock(stopMutex);
        while (
            !stopChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopped; })) {
            for (const auto &slot : slots) {
                std::lock_guard slotLock(slot->mutex);
                // The time restarts with every report of a new step, so the limit applies to one
                // step and not to the session.
                if (slot->doing.empty() || Clock::now() - slot->since < options.hangLimit) continue;
                std::fprintf(stderr,
                             "random phone: session with seed %llu has been in %s for more than "
                             "%lld s; replay: %s --seed %llu --count 1 --transcript\n",
                             static_cast<unsigned long long>(slot->seed), slot->doing.c_str(),
                             static_cast<long long>(options.hangLimit.count() / 1000),
                             options.replay.c_str(), static_cast<unsigned long long>(slot->seed));
                std::fflush(stderr);
                // A hung worker could never be joined, so the process ends at once, without
                // destructors and without the figures of finished sessions.
                std::_Exit(3);
            }
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
        workers.emplace_back([&, w] {
            Slot &slot = *slots[static_cast<size_t>(w)];
            // The atomic increment gives each number to one worker only.
            for (int n; (n = next++) < options.count;) {
                SessionOptions session = options.session;
                session.phone.seed = options.firstSeed + static_cast<uint64_t>(n);
                if (!options.logDir.empty()) {
                    session.trafficLog =
                        options.logDir + "/seed-" + std::to_string(session.phone.seed) + ".log";
                    ::unlink(session.trafficLog.c_str());
                }
                session.doing = [&slot, seed = session.phone.seed](const std::string &what) {
                    std::lock_guard lock(slot.mutex);
                    slot.seed = seed;
                    slot.doing = what;
                    slot.since = Clock::now();
                };
                SessionResult result = runSession(session);
                result.options = options.replay + " --seed " + std::to_string(result.seed) +
                                 " --count 1 --transcript";
                const Verdict verdict = judge(result, options.stepBound);
                // Only the log of a session with findings is kept.
                if (!session.trafficLog.empty() && verdict.findings.empty()) {
                    ::unlink(session.trafficLog.c_str());
                }
                // Held to the end of the loop body, so it covers the callback too; running and
                // judging stay outside and go on in parallel.
                std::lock_guard lock(resultMutex);
                figures.add(verdict.figures);
                done(result, verdict);
            }
        });
    }
    // The watchdog must outlive the workers, or a hang in the last sessions would block this join
    // for good.
    for (std::thread &worker : workers) worker.join();
    {
        // Set under the mutex, so the change cannot slip in between the watchdog's check and its
        // wait.
        std::lock_guard lock(stopMutex);
        stopped = true;
    }
    stopChanged.notify_all();
    watchdog.join();
    return figures;
}

}  // namespace tarvo::check
