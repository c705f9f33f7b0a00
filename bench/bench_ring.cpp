// The way of a ring from the phone to whoever waits for it, against the simulated phone, each
// figure beside a floor measured in the same run:
// - RingFloor: a bare reader that sleeps in poll() on the same kind of pseudo-terminal and
//   wakes when the phone writes "RING\r\n" (the least any reader can take);
// - RingToDriverCallback: from the phone's write to the driver's callback;
// - RingToBridgeWindow: from the phone's write to the receiver's window handler, through the
//   bridge's dispatcher and the receiver's own thread;
//   each with median and p99 over the iterations, and the median's ratio to the floor's;
// - FloodFloor and RingFloodThroughDriver: 20,000 rings written as fast as the terminal takes
//   them, read bare and through the driver (notifications per second);
// - IdleContextsCpu: processor time of 32 open, silent contexts over 20 s, against the same
//   process over 20 s without them; the phones live in a child process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "tarvo/tarvo.h"
#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"

namespace {

using namespace std::chrono_literals;
using tarvo::bench::Clock;
using tarvo::bench::percentile;

constexpr int kRings = 20000;

// Medians of the floors, for the ratios of the runs after them.
double floorMedianMs = 0;
double floorRingsPerSecond = 0;

// Counts what arrives and when the last of it did; waits are bounded.
class Arrivals {
  public:
    void add(uint64_t n) {
        const Clock::time_point now = Clock::now();
        std::lock_guard guard(mutex_);
        count_ += n;
        last_ = now;
        changed_.notify_all();
    }
    bool waitFor(uint64_t count, std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, limit, [&] { return count_ >= count; });
    }
    uint64_t count() {
        std::lock_guard guard(mutex_);
        return count_;
    }
    Clock::time_point last() {
        std::lock_guard guard(mutex_);
        return last_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
    Clock::time_point last_;
};

// A reader of the phone's terminal and nothing else: raw mode, poll(), read.
class BareReader {
  public:
    explicit BareReader(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::pipe2(stop_, O_CLOEXEC);
        thread_ = std::thread([this] { loop(); });
    }
    ~BareReader() {
        if (fd_ < 0) return;
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::close(fd_);
    }
    BareReader(const BareReader &) = delete;
    BareReader &operator=(const BareReader &) = delete;

    bool ok() const { return fd_ >= 0; }
    Arrivals &rings() { return rings_; }

  private:
    void loop() {
        char buffer[4096];
        size_t partial = 0;  // bytes of a ring line already seen
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            // Every ring is "RING\r\n": six bytes.
            partial += static_cast<size_t>(n);
            rings_.add(partial / 6);
            partial %= 6;
        }
    }

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    Arrivals rings_;
};

void DriverCallback(int32_t event, intptr_t, void *userData) {
    if (event == EventRing) static_cast<Arrivals *>(userData)->add(1);
}

// Rings one at a time, at random moments, and times each from the write to its arrival.
template <typename Arrived>
std::vector<double> TimeRings(benchmark::State &state, tarvo::sim::SimPhone &phone,
                              Arrived &arrived) {
    std::mt19937 random(2025);
    std::uniform_int_distribution<int> pause(0, 20);
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const uint64_t before = arrived.count();
        const Clock::time_point sent = Clock::now();
        phone.send("RING\r\n");
        if (!arrived.waitFor(before + 1, 5000ms)) {
            state.SkipWithError("no ring arrived within 5 s");
            break;
        }
        const std::chrono::duration<double> latency = arrived.last() - sent;
        state.SetIterationTime(latency.count());
        latenciesMs.push_back(latency.count() * 1000);
    }
    return latenciesMs;
}

void Report(benchmark::State &state, const std::vector<double> &latenciesMs) {
    const double median = percentile(latenciesMs, 0.5);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = percentile(latenciesMs, 0.99);
    state.counters["floor_median_ms"] = floorMedianMs;
    if (floorMedianMs > 0) state.counters["x_floor"] = median / floorMedianMs;
}

void RingFloor(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    BareReader reader(phone.devicePath());
    if (!reader.ok()) {
        state.SkipWithError("the terminal could not be opened");
        return;
    }
    const std::vector<double> latencies = TimeRings(state, phone, reader.rings());
    floorMedianMs = percentile(latencies, 0.5);
    state.counters["median_ms"] = floorMedianMs;
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(RingFloor)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void RingToDriverCallback(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    Arrivals rings;
    CellHandle cell = InitializeCell(phone.devicePath().c_str(), nullptr, &DriverCallback, &rings);
    if (cell == nullptr) {
        state.SkipWithError("the context could not be opened");
        return;
    }
    const std::vector<double> latencies = TimeRings(state, phone, rings);
    InvalidateCell(cell);
    Report(state, latencies);
}
BENCHMARK(RingToDriverCallback)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The receiver's handled messages as arrivals.
class WindowArrivals {
  public:
    explicit WindowArrivals(tarvo::bench::Receiver &receiver) : receiver_(receiver) {}
    uint64_t count() { return receiver_.handled(); }
    bool waitFor(uint64_t count, std::chrono::milliseconds limit) {
        return receiver_.waitForCount(count, limit);
    }
    Clock::time_point last() { return receiver_.lastHandled(); }

  private:
    tarvo::bench::Receiver &receiver_;
};

void RingToBridgeWindow(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    tarvo::bench::Receiver receiver;
    if (InitializeCellObject(0, phone.devicePath().c_str(), nullptr, receiver.window(), 2025) !=
        1) {
        state.SkipWithError("the slot could not be opened");
        return;
    }
    WindowArrivals arrivals(receiver);
    const std::vector<double> latencies = TimeRings(state, phone, arrivals);
    InvalidateCellObject(0);
    Report(state, latencies);
}
BENCHMARK(RingToBridgeWindow)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// Writes kRings rings as fast as the terminal takes them and returns the seconds from the
// first write until the last ring has arrived, or 0 when they did not all come.
template <typename Arrived>
double Flood(tarvo::sim::SimPhone &phone, Arrived &arrived) {
    std::string rings;
    for (int i = 0; i < kRings; ++i) rings += "RING\r\n";
    const uint64_t before = arrived.count();
    const Clock::time_point start = Clock::now();
    for (size_t at = 0; at < rings.size(); at += 4096) phone.send(rings.substr(at, 4096));
    if (!arrived.waitFor(before + kRings, 30000ms)) return 0;
    return std::chrono::duration<double>(arrived.last() - start).count();
}

void FloodFloor(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    BareReader reader(phone.devicePath());
    double seconds = 0;
    for (auto _ : state) seconds = Flood(phone, reader.rings());
    if (seconds <= 0) {
        state.SkipWithError("not every ring arrived");
        return;
    }
    floorRingsPerSecond = kRings / seconds;
    state.counters["rings_per_s"] = floorRingsPerSecond;
}
BENCHMARK(FloodFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void RingFloodThroughDriver(benchmark::State &state) {
    tarvo::sim::SimPhone phone;
    Arrivals rings;
    CellHandle cell = InitializeCell(phone.devicePath().c_str(), nullptr, &DriverCallback, &rings);
    if (cell == nullptr) {
        state.SkipWithError("the context could not be opened");
        return;
    }
    double seconds = 0;
    for (auto _ : state) seconds = Flood(phone, rings);
    InvalidateCell(cell);
    if (seconds <= 0) {
        state.SkipWithError("not every ring was reported");
        return;
    }
    state.counters["notifications_per_s"] = kRings / seconds;
    state.counters["floor_rings_per_s"] = floorRingsPerSecond;
}
BENCHMARK(RingFloodThroughDriver)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuPercentOver(std::chrono::seconds span) {
    const double cpuBefore = tarvo::bench::processorSeconds();
    const Clock::time_point wallBefore = Clock::now();
    std::this_thread::sleep_for(span);
    const std::chrono::duration<double> wall = Clock::now() - wallBefore;
    return 100 * (tarvo::bench::processorSeconds() - cpuBefore) / wall.count();
}

void IdleContextsCpu(benchmark::State &state) {
    constexpr int kContexts = 32;
    // Forked before this run starts any thread of its own.
    tarvo::bench::PhonesInChild phones(kContexts);
    if (phones.devices().size() != kContexts) {
        state.SkipWithError("the simulated phones did not start");
        return;
    }
    for (auto _ : state) {
        const double without = CpuPercentOver(20s);
        std::vector<CellHandle> cells;
        for (const std::string &device : phones.devices()) {
            if (CellHandle cell = InitializeCell(device.c_str(), nullptr, nullptr, nullptr)) {
                cells.push_back(cell);
            }
        }
        if (cells.size() != kContexts) state.SkipWithError("not every context could be opened");
        std::this_thread::sleep_for(1s);  // the monitors are waiting
        const double with = CpuPercentOver(20s);
        for (CellHandle cell : cells) InvalidateCell(cell);
        state.counters["without_percent"] = without;
        state.counters["with_percent"] = with;
        state.counters["contexts_percent_of_one_core"] = with - without;
    }
}
BENCHMARK(IdleContextsCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
