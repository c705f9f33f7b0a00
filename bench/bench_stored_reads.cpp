// Thirty stored messages read back to back from the simulated phone, beside a floor measured in
// the same run, round for round:
// - the floor: a bare loop on the same kind of pseudo-terminal writes the same dialogue (the
//   storage selection, then AT+CMGR for each location) and reads each answer up to its final
//   OK, with nothing else in between;
// - the driver: CellReadSms for the same thirty locations of an open context, the monitor
//   thread running beside it;
// each as milliseconds for the thirty reads (median over the iterations), and the ratio of the
// driver's median to the floor's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarvo/tarvo.h"
#include "tarvo_sim/sim_phone.h"

namespace {

using tarvo::bench::Clock;
using tarvo::bench::percentile;

constexpr int kMessages = 30;
// SMS-DELIVER from 123, text "hello", behind the service centre 123.
constexpr char kStoredPdu[] =
    "039121F304039121F3000021106121000000"
    "05E8329BFD06";

std::unique_ptr<tarvo::sim::SimPhone> PhoneWithMessages() {
    auto phone = std::make_unique<tarvo::sim::SimPhone>(tarvo::sim::Options{.keepReceived = false});
    for (int i = 0; i < kMessages; ++i) phone->store("SM", kStoredPdu, 1);
    return phone;
}

// The terminal in raw mode, and a read of it up to a text, bounded by a time-out.
class BareLine {
  public:
    explicit BareLine(const std::string &path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~BareLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    bool Ask(const std::string &command, const std::string &until) {
        if (::write(fd_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
            return false;
        }
        answer_.clear();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (answer_.find(until) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) return false;
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) answer_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

  private:
    int fd_ = -1;
    std::string answer_;
};

// One round each way per iteration, the floor's and the driver's in turn, so that both see the
// same load of the machine.
void StoredReads(benchmark::State &state) {
    const auto barePhone = PhoneWithMessages();
    BareLine line(barePhone->devicePath());
    if (!line.ok() || !line.Ask("ATE0\r", "OK\r\n")) {
        state.SkipWithError("the terminal cannot be used");
        return;
    }
    const auto phone = PhoneWithMessages();
    CellHandle cell = InitializeCell(phone->devicePath().c_str(), nullptr, nullptr, nullptr);
    if (cell == nullptr) {
        state.SkipWithError("the context cannot be opened");
        return;
    }
    std::vector<double> floorMs;
    std::vector<double> driverMs;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool ok = line.Ask("AT+CPMS=\"SM\"\r", "\r\nOK\r\n");
        for (int i = 1; i <= kMessages && ok; ++i) {
            ok = line.Ask("AT+CMGR=" + std::to_string(i) + "\r", "\r\nOK\r\n");
        }
        floorMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        SmsRecord record{};
        for (int i = 1; i <= kMessages && ok; ++i) ok = CellReadSms(cell, 0, i, &record) == 1;
        driverMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("a read failed");
            break;
        }
        // The next round selects the storage again, as the floor does.
        StorageInfo info{};
        CellSmsMemory(cell, 1, &info);
    }
    InvalidateCell(cell);
    const double floor = percentile(floorMs, 0.5);
    const double driver = percentile(driverMs, 0.5);
    state.counters["floor_ms"] = floor;
    state.counters["driver_ms"] = driver;
    state.counters["driver_p90_ms"] = percentile(driverMs, 0.9);
    if (floor > 0) state.counters["ratio_to_floor"] = driver / floor;
}
BENCHMARK(StoredReads)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
