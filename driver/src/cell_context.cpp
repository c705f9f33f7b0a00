#include "cell_context.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "command_engine.h"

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

int32_t ParseStorageList(const char *response, StorageInfo (&storages)[kMaxStorages]) {
    const char *header = std::strstr(response, "+CPMS:");
    if (header == nullptr) return 0;
    const char *open = std::strchr(header, '(');
    if (open == nullptr) return 0;
    const char *close = std::strchr(open + 1, ')');
    if (close == nullptr) return 0;

    int32_t count = 0;
    const char *from = open + 1;
    for (;;) {
        const char *first = static_cast<const char *>(std::memchr(from, '"', close - from));
        if (first == nullptr) break;
        const char *second =
            static_cast<const char *>(std::memchr(first + 1, '"', close - (first + 1)));
        if (second == nullptr || second == first + 1) break;
        if (count == kMaxStorages) break;
        StorageInfo &entry = storages[count++];
        std::memset(entry.name, 0, sizeof entry.name);
        const size_t length = static_cast<size_t>(second - first - 1);
        std::memcpy(entry.name, first + 1, length < 3 ? length : 3);
        from = second + 1;
    }
    return count;
}

CellContext *OpenCell(const char *portName, const char *trafficLogPath, CellCallback callback,
                      void *userData) {
    auto cell = std::make_unique<CellContext>();
    cell->userData = userData;
    cell->callback = callback;
    cell->lastRingTime = cell->Now();

    cell->link = OpenLink(portName, trafficLogPath);
    if (!cell->link) return nullptr;
    ConfigurePort(*cell->link, 115200);

    // No other thread knows the context yet, so the dialogue runs without the lock.
    for (const char *command : kInitDialogue) {
        ExecCommand(*cell->link, command, nullptr, 0, kOkOrError, kInitTimeoutMs, kInitTimeoutMs);
    }
    char answer[128];
    if (ExecCommand(*cell->link, "AT+CPMS=?\r", answer, sizeof answer, kOkOrError,
                    kStorageQueryTimeoutMs, kStorageQueryTimeoutMs) == ResultOk) {
        cell->storageCount = ParseStorageList(answer, cell->storages);
    }

    CellContext *raw = cell.get();
    try {
        cell->monitorThread = std::thread(RunMonitor, std::ref(*raw));
    } catch (const std::system_error &) {
        CloseLink(std::move(cell->link));
        return nullptr;
    }
    return cell.release();
}

void CloseCell(CellContext *cell) {
    // Called from a notification on the monitor thread itself, the close cannot wait for that
    // thread: it only asks it to stop, and the context is left behind rather than freed
    // under the running thread.
    if (std::this_thread::get_id() == cell->monitorThread.get_id()) {
        cell->stopRequested.store(1);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cell->sleepMutex);
        cell->stopRequested.store(1);
    }
    cell->sleepWake.notify_all();
    // No time limit: the monitor ends after its current pass, which may be inside a
    // transaction of several seconds.
    if (cell->monitorThread.joinable()) cell->monitorThread.join();
    CloseLink(std::move(cell->link));
    delete cell;
}

int32_t SelectStorage(CellContext &cell, const char *name, char *response, size_t responseSize) {
    char command[128];
    const int length = std::snprintf(command, sizeof command, "AT+CPMS=%s\r", name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof command) return ExecNoResult;
    return ExecCommand(*cell.link, command, response, responseSize, kOkOrError, 2000, 2000);
}

const char *FindPduLine(const char *answer) {
    const char *header = std::strstr(answer, "+CMGR:");
    if (header == nullptr) return nullptr;
    const char *end = std::strchr(header, '\r');
    if (end == nullptr) end = std::strchr(header, '\n');
    if (end == nullptr) return nullptr;
    while (*end == '\r' || *end == '\n') ++end;
    return end;
}

}  // namespace tarvo
