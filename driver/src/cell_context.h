// Everything the driver knows about one phone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "announcements.h"
#include "answers.h"
#include "cell_lock.h"
#include "message_joiner.h"
#include "serial_link.h"
#include "tarvo/tarvo.h"
#include "unsolicited.h"

namespace tarvo {

// callState values.
inline constexpr int32_t kNoCall = 0;
inline constexpr int32_t kDialling = 1;
inline constexpr int32_t kCallUp = 2;

using WallClock = std::time_t (*)();

// While a dial waits for its result the monitor sends nothing of its own: a phone may drop a
// dial on any character it receives, and the result would land inside the monitor's
// transaction. Announced messages wait, and are read once the result is in, or after this
// long should it never come.
inline constexpr std::chrono::milliseconds kDialResultWait{60000};

// Who finishes a close that was asked for from inside a notification.
enum class CloseBy : int32_t {
    Nobody,   // no such close
    Monitor,  // the monitor thread, when its current step has ended
    Caller,   // the export that raised the notification, when it returns
};

}  // namespace tarvo

// The handle type of the C interface names this struct, so it lives in the global namespace.
struct CellContext {
    std::unique_ptr<tarvo::SerialLink> link;
    std::thread monitorThread;
    std::atomic<int32_t> stopRequested{0};
    // Serialises every exchange with the phone and every change of callState. Re-entrant:
    // a callback raised with it held may call CellHup on the same context.
    tarvo::CellLock lock;
    void *userData = nullptr;
    CellCallback callback = nullptr;
    std::atomic<int32_t> callState{tarvo::kNoCall};
    // The line to the phone has gone and the monitor has said so: every export fails at once.
    std::atomic<bool> lineLost{false};
    // When the dial command went out; guarded by `lock`.
    std::chrono::steady_clock::time_point dialledAt{};
    // kDialResultWait; tests shorten it.
    std::chrono::milliseconds dialResultWait{tarvo::kDialResultWait};
    std::time_t lastRingTime = 0;
    StorageInfo storages[tarvo::kMaxStorages] = {};
    int32_t storageCount = 0;
    int32_t currentStorage = -1;

    // Calendar time in whole seconds; tests replace it to cross the ring-series boundary
    // without waiting.
    std::atomic<tarvo::WallClock> wallClock{&CellContext::SystemTime};

    // Exports running now (ExportScope): the monitor leaves them the line while there are any.
    std::atomic<int32_t> exportsRunning{0};

    // The host asked for the parts of long messages joined (CellJoinMessages).
    std::atomic<bool> joinMessages{false};
    // The parts held until their set is whole. The monitor's alone, under `lock`; tests give it
    // a shorter time.
    tarvo::MessageJoiner joiner;
    // The concatenation reference of the next long message sent; guarded by `lock`. It starts
    // from the clock, so that two runs of a program do not give their first messages the same.
    uint8_t concatenationReference = static_cast<uint8_t>(std::time(nullptr));
    uint8_t NextConcatenationReference() { return concatenationReference++; }

    // Announcements found in the phone's output, by the monitor or inside any transaction's
    // answer, waiting for the monitor. Guarded by `lock`.
    tarvo::AnnouncementScanner announcements;
    // What the phone sends outside the answers, whoever reads it. Guarded by `lock`.
    tarvo::UnsolicitedHandler unsolicited{*this};

    // Closing. The first InvalidateCell sets `closing`; a second one (from another callback)
    // does nothing. A close asked for from inside a notification is finished by `closeBy`.
    std::atomic<bool> closing{false};
    std::atomic<tarvo::CloseBy> closeBy{tarvo::CloseBy::Nobody};
    std::thread::id closer;  // the thread of a CloseBy::Caller close
    // Exports running on this context (on any thread), so that a close waits for them.
    std::atomic<int32_t> activeCalls{0};

    static std::time_t SystemTime() { return std::time(nullptr); }
    std::time_t Now() const { return wallClock.load()(); }

    // Raises a notification; the caller holds `lock`. Once a close has been asked for, none
    // is raised any more.
    void Notify(int32_t event, intptr_t param) const {
        if (callback != nullptr && stopRequested.load() == 0) callback(event, param, userData);
    }
};

namespace tarvo {

// InitializeCell: the handle of the opened context, or none.
CellHandle OpenCell(const char *portName, const char *trafficLogPath, CellCallback callback,
                    void *userData);
// InvalidateCell. From inside a notification of the same context it only marks the context
// to close (see CloseBy); otherwise it stops the monitor, closes the link and frees the context.
// A handle that is already closing or closed: waits for that close to end, unless called from
// inside the context itself.
void CloseCell(CellHandle handle);
// The last part of a close: waits for the exports still running, closes the link, frees.
void FreeCell(CellContext *cell);

// Every export of a context runs inside one, given the context as AcquireCell counted it:
// when the export returns it stops counting it and, for the outermost export on this thread,
// finishes a close that a notification it raised asked for.
class ExportScope {
  public:
    explicit ExportScope(CellContext &cell);
    ~ExportScope();
    ExportScope(const ExportScope &) = delete;
    ExportScope &operator=(const ExportScope &) = delete;

    // True when this thread is running an export of the context.
    static bool Inside(const CellContext &cell);

  private:
    // Whether the export left the monitor something to look at.
    bool LeftMonitorWork() const;

    CellContext &cell_;
    ExportScope *outer_;
    int32_t callStateBefore_;
    bool joinMessagesBefore_;
    uint32_t dialogueBefore_;
};

// The monitor thread's body.
void RunMonitor(CellContext &cell);
// The monitor's steps on the calling thread, without the idle sleep, until a read finds
// nothing and nothing is left to handle, or maxSteps have run. For replaying a byte stream.
void RunMonitorUntilQuiet(CellContext &cell, int32_t maxSteps);

// Selects storage `name` with "AT+CPMS="<name>"\r" (a string parameter: strict phones refuse
// the name unquoted); the transaction's result. A name that is not a storage name is not sent
// (ExecNoResult). The caller holds the lock. Afterwards currentStorage names the table entry
// of that name when the phone accepted it, and none (-1) otherwise: a storage outside the
// table, or a refusal or silence that leaves the phone's choice unknown, must make the next
// read or delete select again rather than hit another storage.
int32_t SelectStorage(CellContext &cell, const char *name, char *response, size_t responseSize,
                      size_t *received = nullptr);

}  // namespace tarvo
