// The phone's message storages: select and count, read one message, delete one message.
#include <cstdio>

#include "answers.h"
#include "command_engine.h"
#include "operations.h"
#include "pdu_codec.h"

namespace tarvo {
namespace {

bool IsStorageIndex(const CellContext &cell, int32_t storage) {
    return storage >= 0 && storage < cell.storageCount;
}

// Selects the storage unless it is the one selected last. The caller holds the lock.
bool SwitchStorage(CellContext &cell, int32_t storage) {
    if (storage == cell.currentStorage) return true;
    return SelectStorage(cell, cell.storages[storage].name, nullptr, 0) == ResultOk;
}

}  // namespace

int32_t SmsMemory(CellContext &cell, int32_t storage, StorageInfo *info) {
    if (!IsStorageIndex(cell, storage) || cell.callState.load() != kNoCall) return 0;
    std::lock_guard<CellLock> guard(cell.lock);
    StorageInfo &entry = cell.storages[storage];
    entry.used = 0;
    entry.total = 0;
    char answer[128];
    size_t received = 0;
    const int32_t result = SelectStorage(cell, entry.name, answer, sizeof answer, &received);
    if (result == ResultOk) ParseStorageCounts(answer, received, entry.used, entry.total);
    // A refusal gives the counts 0; no answer (a time-out, a lost line) is a failure.
    if (result != ResultOk && result != ResultError) return 0;
    if (info != nullptr) *info = entry;
    return 1;
}

int32_t ReadSms(CellContext &cell, int32_t storage, int32_t index, SmsRecord *record,
                SmsPartInfo *part) {
    if (cell.callState.load() != kNoCall || !IsStorageIndex(cell, storage)) return 0;
    std::lock_guard<CellLock> guard(cell.lock);
    if (!SwitchStorage(cell, storage)) return 0;
    char command[128];
    std::snprintf(command, sizeof command, "AT+CMGR=%d\r", index);
    char answer[512];
    size_t received = 0;
    if (ExecCommand(*cell.link, command, answer, sizeof answer, kOkOrError, 6000, 2000,
                    &received) != ResultOk) {
        return 0;
    }
    size_t start;
    size_t length;
    if (!FindPduLine(answer, received, start, length)) return 0;
    answer[start + length] = '\0';  // within the buffer: ExecCommand stores at most size - 1
    SmsPdu decoded;
    DecodePdu(answer + start, decoded);
    if (record != nullptr) FillSmsRecord(decoded, *record);
    if (part != nullptr) FillPartInfo(decoded, *part);
    return 1;
}

int32_t JoinMessages(CellContext &cell, int32_t join) {
    std::lock_guard<CellLock> guard(cell.lock);
    cell.joinMessages.store(join != 0);
    if (join != 0) return 1;
    // The sets held go out now, as they are, so that a host that stops can have them first.
    LongSmsRecord record;
    while (cell.stopRequested.load() == 0 && cell.joiner.TakeOldest(record)) {
        cell.Notify(EventLongSms, reinterpret_cast<intptr_t>(&record));
    }
    return 1;
}

int32_t DeleteSms(CellContext &cell, int32_t storage, int32_t index) {
    if (cell.callState.load() != kNoCall || !IsStorageIndex(cell, storage)) return 0;
    std::lock_guard<CellLock> guard(cell.lock);
    if (!SwitchStorage(cell, storage)) return 0;
    char command[128];
    std::snprintf(command, sizeof command, "AT+CMGD=%d\r", index);
    return ExecCommand(*cell.link, command, nullptr, 0, kOkOrError, 2000, 2000) == ResultOk ? 1 : 0;
}

}  // namespace tarvo
