// A bridge that lacks one export, CellObjectReadSms, which no operation of the main window
// calls: the console must refuse it all the same when it starts. Every other export refuses.
#define TARVO_HELP_BUILD_DLL
#include "tarvo/tarvo_help.h"

extern "C" {

int32_t InitializeCellObject(uint32_t, const char *, const char *, HWND, uint32_t) {
    return 0;
}
void InvalidateCellObject(uint32_t) {}
int32_t CellObjectDial(uint32_t, const char *) {
    return 0;
}
int32_t CellObjectDtmf(uint32_t, int32_t, int32_t) {
    return 0;
}
int32_t CellObjectHup(uint32_t) {
    return 0;
}
int32_t CellObjectMute(uint32_t, int32_t) {
    return 0;
}
int32_t CellObjectSpVolume(uint32_t, uint32_t) {
    return 0;
}
int32_t CellObjectMessage(uint32_t, const char *, int32_t, int32_t, const char *, int32_t *) {
    return 0;
}
int32_t CellObjectSmsMemory(uint32_t, int32_t, StorageInfo *) {
    return 0;
}
int32_t CellObjectDeleteSms(uint32_t, int32_t, int32_t) {
    return 0;
}
int32_t CellObjectPhoneStatus(uint32_t, PhoneStatus *) {
    return 0;
}
int32_t CellObjectCommand(uint32_t, const char *, char *, uint32_t, int32_t) {
    return 0;
}
int32_t CellObjectCancelCommand(uint32_t) {
    return 0;
}
int32_t CellObjectLongMessage(uint32_t, const char *, int32_t, int32_t, const char *, int32_t *,
                              int32_t *) {
    return 0;
}
int32_t CellObjectJoinMessages(uint32_t, int32_t) {
    return 0;
}
int32_t CellObjectReadSmsPart(uint32_t, int32_t, int32_t, SmsRecord *, SmsPartInfo *) {
    return 0;
}

}  // extern "C"
