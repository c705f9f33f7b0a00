// Speed of the notification bridge against simulated phones:
// - RingLatency: from the phone writing "RING\r\n" to the receiver's handler running
//   (median and p99 over the iterations; the phone rings at a random moment of the driver's
//   read cycle, as a real call does);
// - BridgeThroughput: the bridge alone, from the driver callback to a receiver that returns
//   at once, in order;
// - IdleSlotsCpu: processor time of 32 open, idle slots over 10 s, the phones in a child
//   process so that only the driver and the bridge are measured.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge_object.h"
#include "cell_object_callback.h"
#include "cell_object_dispatcher.h"
#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A receiver thread with its own task queue; handle counts messages and checks their order.
class Receiver {
  public:
    Receiver() {
        window_.post = post;
        window_.handle = handle;
        window_.owner = this;
        thread_ = std::thread([this] { loop(); });
    }
    ~Receiver() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    CellWindow *window() { return &window_; }

    // Time of the last message handled, and how many have been handled in order.
    bool waitForCount(uint64_t count, std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return handled_ >= count; });
    }
    uint64_t handled() {
        std::lock_guard guard(mutex_);
        return handled_;
    }
    Clock::time_point lastHandled() {
        std::lock_guard guard(mutex_);
        return lastHandled_;
    }
    bool inOrder() const { return inOrder_.load(); }
    // Messages whose lParam is to count up from 0 (the throughput run).
    void expectCountingParams() { countingParams_ = true; }

  private:
    struct Window : CellWindow {
        Receiver *owner;
    };
    struct Task {
        void (*run)(void *);
        void *arg;
    };

    static void post(CellWindow *window, void (*task)(void *), void *arg) {
        Receiver &self = *static_cast<Window *>(window)->owner;
        std::lock_guard guard(self.mutex_);
        self.tasks_.push_back({task, arg});
        self.changed_.notify_all();
    }
    static void handle(CellWindow *window, uint32_t, uintptr_t, intptr_t lParam) {
        Receiver &self = *static_cast<Window *>(window)->owner;
        const Clock::time_point now = Clock::now();
        std::lock_guard guard(self.mutex_);
        if (self.countingParams_ && lParam != static_cast<intptr_t>(self.handled_)) {
            self.inOrder_ = false;
        }
        ++self.handled_;
        self.lastHandled_ = now;
        self.changed_.notify_all();
    }
    void loop() {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            const Task task = tasks_.front();
            tasks_.pop_front();
            guard.unlock();
            task.run(task.arg);
            guard.lock();
        }
    }

    Window window_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    uint64_t handled_ = 0;
    Clock::time_point lastHandled_;
    bool countingParams_ = false;
    std::atomic<bool> inOrder_{true};
    std::thread thread_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void RingLatency(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    Receiver receiver;
    if (InitializeCellObject(0, phone.devicePath().c_str(), nullptr, receiver.window(), 2025) !=
        1) {
        state.SkipWithError("the slot could not be opened");
        return;
    }
    std::mt19937 random(2025);
    std::uniform_int_distribution<int> phase(0, 200);
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(random)));
        const uint64_t before = receiver.handled();
        const Clock::time_point sent = Clock::now();
        phone.send("RING\r\n");
        if (!receiver.waitForCount(before + 1, 5s)) {
            state.SkipWithError("no ring arrived within 5 s");
            break;
        }
        const std::chrono::duration<double> latency = receiver.lastHandled() - sent;
        state.SetIterationTime(latency.count());
        latenciesMs.push_back(latency.count() * 1000);
    }
    InvalidateCellObject(0);
    state.counters["median_ms"] = percentile(latenciesMs, 0.5);
    state.counters["p99_ms"] = percentile(latenciesMs, 0.99);
}
BENCHMARK(RingLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BridgeThroughput(benchmark::State &state) {
    using namespace tarvo::bridge;
    constexpr int kBatch = 10000;
    Receiver receiver;
    receiver.expectCountingParams();
    BridgeObject object;
    object.window = receiver.window();
    object.message = 2025;
    if (!startDispatcher(object)) {
        state.SkipWithError("no dispatcher thread");
        return;
    }
    intptr_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) CellObjectCallback(EventCallStatus, next++, &object);
        if (!receiver.waitForCount(static_cast<uint64_t>(next), 30s)) {
            state.SkipWithError("the batch was not delivered within 30 s");
            break;
        }
    }
    stopDispatcher(object);
    freeQueuedNodes(object);
    if (!receiver.inOrder()) state.SkipWithError("notifications arrived out of order");
    state.SetItemsProcessed(next);
}
BENCHMARK(BridgeThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The phones live in a child process: it prints their device paths, one a line, and keeps
// them until its standard input closes.
class PhonesInChild {
  public:
    explicit PhonesInChild(int count) {
        int paths[2];
        int hold[2];
        if (::pipe(paths) != 0 || ::pipe(hold) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(paths[0]);
            ::close(hold[1]);
            {
                std::vector<std::unique_ptr<tarvo::sim::SimPhone>> phones;
                std::string text;
                for (int i = 0; i < count; ++i) {
                    phones.push_back(std::make_unique<tarvo::sim::SimPhone>());
                    text += phones.back()->devicePath() + "\n";
                }
                (void)!::write(paths[1], text.data(), text.size());
                ::close(paths[1]);
                char byte;
                while (::read(hold[0], &byte, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(paths[1]);
        ::close(hold[0]);
        holdFd_ = hold[1];
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(paths[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(paths[0]);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            devices_.push_back(text.substr(start, end - start));
        }
    }
    ~PhonesInChild() {
        if (holdFd_ >= 0) ::close(holdFd_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    PhonesInChild(const PhonesInChild &) = delete;
    PhonesInChild &operator=(const PhonesInChild &) = delete;

    const std::vector<std::string> &devices() const { return devices_; }

  private:
    pid_t child_ = -1;
    int holdFd_ = -1;
    std::vector<std::string> devices_;
};

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void IdleSlotsCpu(benchmark::State &state) {
    constexpr int kSlots = 32;
    // Forked before this process starts any thread of its own for this run.
    PhonesInChild phones(kSlots);
    if (phones.devices().size() != kSlots) {
        state.SkipWithError("the simulated phones did not start");
        return;
    }
    Receiver receiver;
    std::vector<std::thread> openers;
    std::atomic<int> opened{0};
    for (uint32_t i = 0; i < kSlots; ++i) {
        openers.emplace_back([&, i] {
            if (InitializeCellObject(i, phones.devices()[i].c_str(), nullptr, receiver.window(),
                                     2025) == 1) {
                ++opened;
            }
        });
    }
    for (std::thread &t : openers) t.join();
    if (opened.load() != kSlots) state.SkipWithError("not every slot could be opened");

    double percent = 0;
    for (auto _ : state) {
        const double cpuBefore = processorSeconds();
        const Clock::time_point wallBefore = Clock::now();
        std::this_thread::sleep_for(10s);
        const std::chrono::duration<double> wall = Clock::now() - wallBefore;
        percent = 100 * (processorSeconds() - cpuBefore) / wall.count();
    }
    for (uint32_t i = 0; i < kSlots; ++i) InvalidateCellObject(i);
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(IdleSlotsCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
