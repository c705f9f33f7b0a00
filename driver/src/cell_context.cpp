#include "cell_context.h"

#include <strings.h>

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
    size_t received = 0;
    if (ExecCommand(*cell->link, "AT+CPMS=?\r", answer, sizeof answer, kOkOrError,
                    kStorageQueryTimeoutMs, kStorageQueryTimeoutMs, &received) == ResultOk) {
        cell->storageCount = ParseStorageList(answer, received, cell->storages);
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
