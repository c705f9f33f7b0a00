/*
 * tarvo: driver for a GSM phone or modem on a serial port, driven by AT commands.
 *
 * Contract
 * - One context per serial port. InitializeCell opens the port exclusively, runs the
 *   initialisation dialogue, learns the phone's SMS storages and starts the context's
 *   monitor thread. InvalidateCell stops that thread, closes the traffic log and the port
 *   and frees the context; the handle is dead afterwards. Whoever opens a context closes it.
 * - Every export except the two life-cycle ones returns 1 for success and 0 for failure or
 *   refusal. The driver does not validate handles.
 * - Texts are zero-terminated 8-bit strings in Windows code page 1251. They are read only
 *   during the call; the caller keeps ownership.
 * - Notifications arrive through the callback, on the context's monitor thread (and, for
 *   EventCallResult with CallCancelled, on the thread that calls CellHup), always with the
 *   context's lock held: a callback must return promptly and must not wait for another
 *   thread that calls into the same context. Addresses passed with EventCallerId and
 *   EventSms are valid only until the callback returns. Callbacks may come before
 *   InitializeCell has returned; none comes after InvalidateCell has returned.
 * - A null callback is a request for no notifications: nothing is called.
 *
 * Closing from a callback
 * - InvalidateCell may be called from inside a notification of the same context (on the
 *   monitor thread, or inside the CallCancelled that CellHup raises on its caller's thread).
 *   It then returns at once and only marks the context to close: no notification follows,
 *   no command is sent any more, and the context is closed and freed (monitor stopped, log
 *   and port closed) as soon as the operation that raised the notification has returned:
 *   the monitor's current step, or CellHup. The handle is dead from the call on, as after
 *   any InvalidateCell; a second InvalidateCell while the close is pending does nothing.
 *
 * Time bounds, whatever the phone sends (slowly, without end, or nothing at all)
 * - Every command transaction writes for at most its write time-out and then reads the answer
 *   for at most twice its read time-out; an answer that has not ended by then counts as no
 *   answer. A real answer arrives well inside that: the phone may stay silent for one read
 *   time-out, and the longest answer takes milliseconds at 115200 bit/s. A refusal ends the
 *   transaction at once, whether "ERROR" or a line "+CMS ERROR: <err>" or "+CME ERROR: <err>".
 * - InitializeCell returns within 21 s of opening the port (five commands of 1 s + 2 x 1 s,
 *   the storage query 2 s + 2 x 2 s).
 * - The monitor holds the context's lock for one step at a time: one read of at most 100 ms
 *   with the reading of at most one announced message (selection 2 s + 2 x 2 s, read
 *   2 s + 2 x 6 s), or one call-status poll (AT+CLCC and AT+CHUP, 2 s + 2 x 2 s each). It
 *   lets every export that waits for the lock in before its next step. So an export waits
 *   for the lock at most 20.1 s before its own commands run.
 * - InvalidateCell returns within 15 s: the monitor ends the one transaction it may be in
 *   (at most 2 s + 2 x 6 s) and starts no other.
 *
 * Announcements
 * - Every "+CMTI:", "+CDSI:" and "+CLIP:" line and every RING is handled once, in the order the
 *   phone sent them, however its bytes are split over reads and also when it comes inside the
 *   answer to any command (which that command's caller still gets unchanged). Within one read
 *   of the monitor, RING and the final results of a dialled call are acted on first, in the
 *   order OK, RING, ERROR, NO DIALTONE, NO DIAL TONE, BUSY, NO CARRIER; final results inside a
 *   command's answer belong to that command.
 * - Up to 32 announcements wait to be handled (rings in a row count as one). One that finds
 *   them all waiting is dropped: a message or report stays in the phone's storage unread.
 *   The monitor's own reads never overflow the queue; only a flood inside one answer can.
 */
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

#include <stdint.h>

#if defined(_WIN32)
#define TARVO_EXPORT __declspec(dllexport)
#else
#define TARVO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CellContext *CellHandle; /* opaque */
typedef void (*CellCallback)(int32_t event, intptr_t param, void *userData);

enum CellEvent {
    EventCallerId = 0,   /* param: const char * caller number (may be empty) */
    EventRing = 1,       /* param: 0 */
    EventCallResult = 2, /* param: a CallResult */
    EventCallStatus = 3, /* param: a CallStatus, or any other number (0 or more) the phone
                            sent; a state that is not a plain number is not reported */
    EventSms = 4         /* param: const SmsRecord * */
};

enum CallResult {
    CallSuccess = 0,
    CallCancelled = 1,
    CallError = 2,
    CallBusy = 3,
    CallServiceError = 4,
    CallRemoteCancelled = 5
};

enum CallStatus {
    StatusActive = 0,
    StatusHeld = 1,
    StatusDialing = 2,
    StatusProcessing = 3,
    StatusIncoming = 4,
    StatusWaiting = 5
};

/* One received message or status report: 196 bytes, offsets fixed. */
typedef struct SmsRecord {
    char number[21];    /*   0: address digits, zero-filled */
    char text[161];     /*  21: text in code page 1251, zero-filled */
    uint8_t filler[2];  /* 182: not written */
    int32_t type;       /* 184: TP-MTI: 0 deliver, 1 submit, 2 status report */
    int32_t messageRef; /* 188: TP-MR */
    int32_t status;     /* 192: TP-ST of a status report */
} SmsRecord;

/* One SMS storage of the phone: 12 bytes. Only storages whose names are 1 to 3 letters and
 * digits are kept, in the order the phone lists them, at most three. */
typedef struct StorageInfo {
    char name[4];  /* 1 to 3 letters and digits, zero-filled */
    int32_t used;  /* messages stored */
    int32_t total; /* capacity */
} StorageInfo;

TARVO_EXPORT CellHandle InitializeCell(const char *portName, const char *trafficLogPath,
                                       CellCallback callback, void *userData);
TARVO_EXPORT void InvalidateCell(CellHandle cell);
TARVO_EXPORT int32_t CellDial(CellHandle cell, const char *number);
TARVO_EXPORT int32_t CellDtmf(CellHandle cell, int32_t tone, int32_t duration);
TARVO_EXPORT int32_t CellHup(CellHandle cell);
TARVO_EXPORT int32_t CellMute(CellHandle cell, int32_t mute);
TARVO_EXPORT int32_t CellSpVolume(CellHandle cell, uint32_t level);
/* reference: the phone's "+CMGS:" number, or 0 when the answer has none it can read. */
TARVO_EXPORT int32_t CellMessage(CellHandle cell, const char *number, int32_t report,
                                 int32_t validity, const char *text, int32_t *reference);
/* Selects the storage and reads its counts; a refusal still gives 1, with counts 0. */
TARVO_EXPORT int32_t CellSmsMemory(CellHandle cell, int32_t storage, StorageInfo *info);
/* 1 only when the phone answered with a "+CMGR:" line and a PDU line after it. An empty
 * location, which most phones refuse with "+CMS ERROR: 321" and some answer with the header
 * and OK alone, gives 0 as soon as the answer is in, and the record is left untouched whenever
 * the result is 0. */
TARVO_EXPORT int32_t CellReadSms(CellHandle cell, int32_t storage, int32_t index,
                                 SmsRecord *record);
TARVO_EXPORT int32_t CellDeleteSms(CellHandle cell, int32_t storage, int32_t index);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define TARVO_STATIC_ASSERT static_assert
#else
#define TARVO_STATIC_ASSERT _Static_assert
#endif
TARVO_STATIC_ASSERT(sizeof(SmsRecord) == 196, "SmsRecord is 196 bytes");
TARVO_STATIC_ASSERT(__builtin_offsetof(SmsRecord, text) == 21, "SmsRecord.text at 21");
TARVO_STATIC_ASSERT(__builtin_offsetof(SmsRecord, filler) == 182, "SmsRecord.filler at 182");
TARVO_STATIC_ASSERT(__builtin_offsetof(SmsRecord, type) == 184, "SmsRecord.type at 184");
TARVO_STATIC_ASSERT(__builtin_offsetof(SmsRecord, messageRef) == 188,
                    "SmsRecord.messageRef at 188");
TARVO_STATIC_ASSERT(__builtin_offsetof(SmsRecord, status) == 192, "SmsRecord.status at 192");
TARVO_STATIC_ASSERT(sizeof(StorageInfo) == 12, "StorageInfo is 12 bytes");
TARVO_STATIC_ASSERT(__builtin_offsetof(StorageInfo, used) == 4, "StorageInfo.used at 4");
TARVO_STATIC_ASSERT(__builtin_offsetof(StorageInfo, total) == 8, "StorageInfo.total at 8");
#undef TARVO_STATIC_ASSERT

#endif /* TARVO_TARVO_H */
