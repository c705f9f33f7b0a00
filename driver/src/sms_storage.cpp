// The phone's message storages: select and count, read one message, delete one message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (SelectStorage(cell, cell.storages[storage].name, nullptr, 0) != ResultOk) return false;
    cell.currentStorage = storage;
    return true;
}

// "+CPMS: <used>,<total>,...": the first pair, that of the storage just selected.
void ParseCounts(const char *answer, StorageInfo &entry) {
    const char *header = std::strstr(answer, "+CPMS:");
    if (header == nullptr) return;
    const char *comma = std::strchr(header + 6, ',');
    if (comma == nullptr) return;
    entry.used = static_cast<int32_t>(std::strtol(header + 6, nullptr, 10));
    entry.total = static_cast<int32_t>(std::strtol(comma + 1, nullptr, 10));
}

}  // namespace

int32_t SmsMemory(CellContext &cell, int32_t storage, StorageInfo *info) {
    if (!IsStorageIndex(cell, storage) || cell.callState.load() != kNoCall) return 0;
    std::lock_guard<CellLock> guard(cell.lock);
    StorageInfo &entry = cell.storages[storage];
    entry.used = 0;
    entry.total = 0;
    char answer[128];
    if (SelectStorage(cell, entry.name, answer, sizeof answer) == ResultOk) {
        cell.currentStorage = storage;
        ParseCounts(answer, entry);
    }
    if (info != nullptr) *info = entry;
    return 1;
}

int32_t ReadSms(CellContext &cell, int32_t storage, int32_t index, SmsRecord *record) {
    if (cell.callState.load() != kNoCall || !IsStorageIndex(cell, storage)) return 0;
    std::lock_guard<CellLock> guard(cell.lock);
    if (!SwitchStorage(cell, storage)) return 0;
    char command[128];
    std::snprintf(command, sizeof command, "AT+CMGR=%d\r", index);
    char answer[512];
    if (ExecCommand(*cell.link, command, answer, sizeof answer, kOkOrError, 6000, 2000) !=
        ResultOk) {
        return 0;
    }
    const char *pdu = FindPduLine(answer);
    if (pdu == nullptr) return 0;
    SmsPdu decoded;
    DecodePdu(pdu, decoded);
    if (record != nullptr) FillSmsRecord(decoded, *record);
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
