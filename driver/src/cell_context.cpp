#include "cell_context.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "command_engine.h"
#include "context_registry.h"

namespace tarvo {
namespace {

constexpr int32_t kInitTimeoutMs = 1000;
constexpr int32_t kStorageQueryTimeoutMs = 2000;

// Outcomes are not examined: a silent or refusing phone does not stop the sequence.
constexpr const char *kInitDialogue[] = {
    "ATZ\r",              // stored profile
    "ATE0+CLIP=1\r",      // no echo; caller number with every ring
    "AT+CMGF=0\r",        // SMS in PDU mode
    "AT+CSMS=0\r",        // SMS service level 0
    "AT+CNMI=1,1,0,2\r",  // store and announce new messages (+CMTI) and reports (+CDSI)
};

}  // namespace

CellHandle OpenCell(const char *portName, const char *trafficLogPath, CellCallback callback,
                    void *userData) {
    JoinParkedThreads();
    auto cell = std::make_unique<CellContext>();
    cell->userData = userData;
    cell->callback = callback;
    cell->lastRingTime = cell->Now();

    cell->link = OpenLink(portName, trafficLogPath);
    if (!cell->link) return nullptr;
    // An announcement inside an answer of the dialogue is kept for the monitor.
    cell->link->announcements = &cell->announcements;
    ConfigurePort(*cell->link, 115200);
    // What an earlier program left unread, or the phone said while nobody listened, would
    // answer the first commands: the context starts on an empty line.
    LinkDiscardInput(*cell->link);

    // No other thread knows the context yet, so the dialogue runs without the lock.
    for (const char *command : kInitDialogue) {
        ExecCommand(*cell->link, command, nullptr, 0, kOkOrError, kInitTimeoutMs, kInitTimeoutMs);
    }
    // The check that brings the dialogue back in step after an answer went missing must be one
    // this phone answers with its value.
    cell->link->dialogue.LearnCheck();
    char answer[128];
    size_t received = 0;
    if (ExecCommand(*cell->link, "AT+CPMS=?\r", answer, sizeof answer, kOkOrError,
                    kStorageQueryTimeoutMs, kStorageQueryTimeoutMs, &received) == ResultOk) {
        cell->storageCount = ParseStorageList(answer, received, cell->storages);
    }
    // A line that went during the dialogue (a server that closed the connection at once, as
    // ser2net does for a port already in use) gives no context.
    if (cell->link->port->Lost()) {
        CloseLink(std::move(cell->link));
        return nullptr;
    }
    // From now on the bytes that are no command's answer get the monitor's handling.
    cell->link->unsolicited = &cell->unsolicited;

    CellContext *raw = cell.get();
    try {
        // Held until the thread handle is stored: a close from the monitor's first
        // notification finds it there.
        std::lock_guard<CellLock> guard(cell->lock);
        cell->monitorThread = std::thread(RunMonitor, std::ref(*raw));
    } catch (const std::system_error &) {
        CloseLink(std::move(cell->link));
        return nullptr;
    }
    const std::thread::id monitor = cell->monitorThread.get_id();
    cell.release();
    return RegisterCell(raw, monitor);
}

namespace {

thread_local ExportScope *innermostExport = nullptr;

void RequestStop(CellContext *cell) {
    cell->stopRequested.store(1);
    // The monitor's wait and step end, and so does an export's transaction: every wait on the
    // port ends at once, and no transaction starts any more.
    cell->link->closing.store(true);
    cell->link->port->Interrupt();
}

}  // namespace

void CloseCell(CellHandle handle) {
    CellContext *cell = BeginClose(handle);
    if (cell == nullptr) {
        // Closing or closed already (a shutdown that races an error handler): nothing more to
        // do but wait until that close is over.
        AwaitClose(handle);
        return;
    }
    if (cell->closing.exchange(true)) return;
    RequestStop(cell);
    // From a notification the close cannot wait here: the monitor thread cannot join itself,
    // and the export that raised the notification still holds the lock and uses the context.
    // Whoever raised it finishes the close once it has returned.
    if (std::this_thread::get_id() == cell->monitorThread.get_id()) {
        cell->closeBy.store(CloseBy::Monitor);
        return;
    }
    if (ExportScope::Inside(*cell)) {
        cell->closer = std::this_thread::get_id();
        cell->closeBy.store(CloseBy::Caller);
        return;
    }
    // No time limit: the monitor ends after the step it is in, whose transaction the close
    // has cut short.
    if (cell->monitorThread.joinable()) cell->monitorThread.join();
    FreeCell(cell);
    JoinParkedThreads();
}

void FreeCell(CellContext *cell) {
    // Exports that were already running when the close came end soon: the link starts no
    // transaction any more, and the one running has been cut short.
    while (cell->activeCalls.load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The context goes first and the port last: whoever sees the port free again may count on
    // the context being gone.
    std::unique_ptr<SerialLink> link = std::move(cell->link);
    const uintptr_t key = reinterpret_cast<uintptr_t>(cell);
    delete cell;
    CloseLink(std::move(link));
    // Whoever waits for this close finds the context and its port gone.
    ForgetCell(key);
}

ExportScope::ExportScope(CellContext &cell)
    : cell_(cell),
      outer_(innermostExport),
      callStateBefore_(cell.callState.load()),
      joinMessagesBefore_(cell.joinMessages.load()),
      dialogueBefore_(cell.link->dialogue.Changes()) {
    innermostExport = this;
    cell.exportsRunning.fetch_add(1);
}

bool ExportScope::LeftMonitorWork() const {
    const int32_t callState = cell_.callState.load();
    // The dialogue was brought back in step (or out of it): messages the monitor held back for
    // it may be read now.
    if (callState != callStateBefore_ || callState == kDialling ||
        cell_.joinMessages.load() != joinMessagesBefore_ ||
        cell_.link->dialogue.Changes() != dialogueBefore_) {
        return true;
    }
    // Held by the monitor or another export: whoever holds it is told, to be sure.
    if (!cell_.lock.try_lock()) return true;
    const bool left = !cell_.announcements.Empty() || LinkHasPending(*cell_.link) ||
                      cell_.link->port->HasBuffered();
    cell_.lock.unlock();
    return left;
}

ExportScope::~ExportScope() {
    innermostExport = outer_;
    CellContext *cell = &cell_;
    // Decided before the count drops: once it is 0 another thread's close may free the
    // context.
    const bool finishClose = !Inside(*cell) && cell->closeBy.load() == CloseBy::Caller &&
                             cell->closer == std::this_thread::get_id();
    // The monitor looks at what the export left it: announcements found inside its answers,
    // bytes after its final code (in the link or the port), a call that has begun or ended.
    // Else it sleeps on: an export that wakes it for nothing costs the next export a wait for
    // the lock.
    cell->exportsRunning.fetch_sub(1);
    if (LeftMonitorWork()) cell->link->port->Nudge();
    ReleaseCell(cell);
    if (!finishClose) return;
    // The export whose notification asked for the close has returned: finish it here.
    try {
        if (cell->monitorThread.joinable()) cell->monitorThread.join();
        FreeCell(cell);
    } catch (...) {
        // A join that fails leaves the context behind rather than freeing it under a thread.
    }
}

bool ExportScope::Inside(const CellContext &cell) {
    for (const ExportScope *scope = innermostExport; scope != nullptr; scope = scope->outer_) {
        if (&scope->cell_ == &cell) return true;
    }
    return false;
}

int32_t SelectStorage(CellContext &cell, const char *name, char *response, size_t responseSize,
                      size_t *received) {
    const size_t nameLength = std::strlen(name);
    if (!IsStorageName(name, nameLength)) return ExecNoResult;
    char command[32];
    std::snprintf(command, sizeof command, "AT+CPMS=\"%s\"\r", name);
    const int32_t result =
        ExecCommand(*cell.link, command, response, responseSize, kOkOrError, 2000, 2000, received);
    cell.currentStorage = -1;
    if (result != ResultOk) return result;
    for (int32_t s = 0; s < cell.storageCount; ++s) {
        // Phones announce a storage in either letter case.
        if (strcasecmp(cell.storages[s].name, name) == 0) {
            cell.currentStorage = s;
            break;
        }
    }
    return result;
}

}  // namespace tarvo
