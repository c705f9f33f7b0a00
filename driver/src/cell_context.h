// Everything the driver knows about one phone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "answers.h"
#include "serial_link.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// callState values.
inline constexpr int32_t kNoCall = 0;
inline constexpr int32_t kDialling = 1;
inline constexpr int32_t kCallUp = 2;

using WallClock = std::time_t (*)();

}  // namespace tarvo

// The handle type of the C interface names this struct, so it lives in the global namespace.
struct CellContext {
    std::unique_ptr<tarvo::SerialLink> link;
    std::thread monitorThread;
    std::atomic<int32_t> stopRequested{0};
    // Serialises every exchange with the phone and every change of callState. Re-entrant:
    // a callback raised with it held may call CellHup on the same context.
    std::recursive_mutex lock;
    void *userData = nullptr;
    CellCallback callback = nullptr;
    std::atomic<int32_t> callState{tarvo::kNoCall};
    std::time_t lastRingTime = 0;
    StorageInfo storages[tarvo::kMaxStorages] = {};
    int32_t storageCount = 0;
    int32_t currentStorage = -1;

    // Calendar time in whole seconds; tests replace it to cross the ring-series boundary
    // without waiting.
    std::atomic<tarvo::WallClock> wallClock{&CellContext::SystemTime};
    // Lets InvalidateCell cut the monitor's idle sleep short.
    std::mutex sleepMutex;
    std::condition_variable sleepWake;

    static std::time_t SystemTime() { return std::time(nullptr); }
    std::time_t Now() const { return wallClock.load()(); }

    // Raises a notification; the caller holds `lock`.
    void Notify(int32_t event, intptr_t param) const {
        if (callback != nullptr) callback(event, param, userData);
    }
};

namespace tarvo {

CellContext *OpenCell(const char *portName, const char *trafficLogPath, CellCallback callback,
                      void *userData);
void CloseCell(CellContext *cell);

// The monitor thread's body.
void RunMonitor(CellContext &cell);

// Selects storage `name` with "AT+CPMS="<name>"\r" (a string parameter: strict phones refuse
// the name unquoted); the transaction's result. A name that is not a storage name is not sent
// (ExecNoResult). The caller holds the lock. Afterwards currentStorage names the table entry
// of that name when the phone accepted it, and none (-1) otherwise: a storage outside the
// table, or a refusal or silence that leaves the phone's choice unknown, must make the next
// read or delete select again rather than hit another storage.
int32_t SelectStorage(CellContext &cell, const char *name, char *response, size_t responseSize,
                      size_t *received = nullptr);

}  // namespace tarvo
