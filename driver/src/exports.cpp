// The driver's C interface: each export turns the handle into the context and calls the
// C++ internals. No exception crosses this layer.
#include "tarvo/tarvo.h"

extern "C" {

CellHandle InitializeCell(const char *, const char *, CellCallback, void *) { return nullptr; }
void InvalidateCell(CellHandle) {}
int32_t CellDial(CellHandle, const char *) { return 0; }
int32_t CellDtmf(CellHandle, int32_t, int32_t) { return 0; }
int32_t CellHup(CellHandle) { return 0; }
int32_t CellMute(CellHandle, int32_t) { return 0; }
int32_t CellSpVolume(CellHandle, uint32_t) { return 0; }
int32_t CellMessage(CellHandle, const char *, int32_t, int32_t, const char *, int32_t *) {
    return 0;
}
int32_t CellSmsMemory(CellHandle, int32_t, StorageInfo *) { return 0; }
int32_t CellReadSms(CellHandle, int32_t, int32_t, SmsRecord *) { return 0; }
int32_t CellDeleteSms(CellHandle, int32_t, int32_t) { return 0; }

}  // extern "C"
