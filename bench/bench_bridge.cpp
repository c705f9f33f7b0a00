// Speed of the notification bridge (the ring's way from the phone to a window is in
// bench_ring):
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

#include "bench_support.h"
#include "bridge_object.h"
#include "cell_object_callback.h"
#include "cell_object_dispatcher.h"
#include "tarvo/tarvo_help.h"
#include "tarvo_sim/sim_phone.h"

namespace {

using namespace std::chrono_literals;
using tarvo::bench::Clock;
using tarvo::bench::PhonesInChild;
using tarvo::bench::processorSeconds;
using tarvo::bench::Receiver;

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
