/*
 * tarvo_help: hosts up to 32 driver contexts in numbered slots (0 to 31) and hands every
 * notification of a slot to the receiver's own thread, one at a time, in the order raised.
 *
 * Contract
 * - Slot numbers 32 and above name no slot: every export treats them as an empty slot.
 * - The forwarding exports return the driver's result unchanged, or 0 for an empty slot
 *   without calling the driver. CellObjectMessage and CellObjectLongMessage refuse a null
 *   number or text (0) as the driver does; InitializeCellObject refuses a null receiver (0,
 *   the slot stays empty), whose notifications would all be lost.
 * - Each notification is one message (message number, wParam = event, lParam = parameter) to
 *   the receiver, handled on the receiver's own thread; the slot's dispatcher thread waits until
 *   it has been handled before it delivers the next one. EventCallerId, EventSms and
 *   EventLongSms pass the address of the bridge's own copy (a caller number cut to 49
 *   characters, a 196-byte SmsRecord, a 1388-byte LongSmsRecord), valid only while the
 *   message is handled.
 * - No message is handled after InvalidateCellObject has returned, wherever it is called from.
 *
 * The receiver is the platform's (which is which below):
 *
 * Windows (tarvo_help.dll): a window. InitializeCellObject takes its handle (HWND); every
 * notification is sent with SendMessageA(window, message, event, param), so the window
 * procedure runs on the thread that owns the window, and the dispatcher waits for it. The
 * window's thread must handle sent messages (run a message loop, or any wait that does).
 * - InvalidateCellObject on the window's thread while a notification is sent to it lets that
 *   one message through (it is handled inside the call) and delivers none after; called from
 *   the window procedure while it handles a message of this slot, it returns without waiting
 *   for that message, whose data stays valid until the procedure returns.
 * - FreeLibrary does not unload the DLL once a slot has been opened: its threads run its code,
 *   and they cannot be waited for while Windows unloads a DLL. Release the slots first; open
 *   ones keep running until they are released or the process ends.
 *
 * Linux and other platforms (libtarvo_help.so): a CellWindow, the receiver's own object with a
 * task queue (post) and a window procedure (handle).
 * - For each notification the dispatcher calls window->post with a task that runs
 *   window->handle(window, message, event, param) on the receiver's thread.
 * - InvalidateCellObject may be called on the receiver's own thread at any moment: a delivery
 *   that has not started when the release begins is given up, one that has started is waited
 *   for.
 * - Unloading the library releases the slots still open, 0 to 31 in that order.
 */
#ifndef TARVO_TARVO_HELP_H
#define TARVO_TARVO_HELP_H

#include <stdint.h>

#include "tarvo/tarvo.h"

#if defined(_WIN32)
#include <windows.h>
/* tarvo_help.dll exports these functions (it is built with TARVO_HELP_BUILD_DLL); programs
 * import them. */
#if defined(TARVO_HELP_BUILD_DLL)
#define TARVO_HELP_EXPORT __declspec(dllexport)
#else
#define TARVO_HELP_EXPORT __declspec(dllimport)
#endif
#else
#define TARVO_HELP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)

/* Windows: notifications go to this window as message `message` (the console's is 2025,
 * WM_USER + 1001). */
TARVO_HELP_EXPORT int32_t InitializeCellObject(uint32_t slot, const char *portName,
                                               const char *trafficLogPath, HWND window,
                                               uint32_t message);

#else

typedef struct CellWindow CellWindow;
struct CellWindow {
    /* Queue task(arg) to run once on the receiver's own thread, later; must not block. */
    void (*post)(CellWindow *window, void (*task)(void *arg), void *arg);
    /* The window procedure: called on the receiver's thread, one message at a time. */
    void (*handle)(CellWindow *window, uint32_t message, uintptr_t wParam, intptr_t lParam);
};

/* Linux and other platforms: notifications go to this CellWindow as message `message`. */
TARVO_HELP_EXPORT int32_t InitializeCellObject(uint32_t slot, const char *portName,
                                               const char *trafficLogPath, CellWindow *window,
                                               uint32_t message);

#endif
TARVO_HELP_EXPORT void InvalidateCellObject(uint32_t slot);
TARVO_HELP_EXPORT int32_t CellObjectDial(uint32_t slot, const char *number);
TARVO_HELP_EXPORT int32_t CellObjectDtmf(uint32_t slot, int32_t tone, int32_t duration);
TARVO_HELP_EXPORT int32_t CellObjectHup(uint32_t slot);
TARVO_HELP_EXPORT int32_t CellObjectMute(uint32_t slot, int32_t mute);
TARVO_HELP_EXPORT int32_t CellObjectSpVolume(uint32_t slot, uint32_t level);
TARVO_HELP_EXPORT int32_t CellObjectMessage(uint32_t slot, const char *number, int32_t report,
                                            int32_t validity, const char *text, int32_t *reference);
TARVO_HELP_EXPORT int32_t CellObjectSmsMemory(uint32_t slot, int32_t storage, StorageInfo *info);
TARVO_HELP_EXPORT int32_t CellObjectReadSms(uint32_t slot, int32_t storage, int32_t index,
                                            SmsRecord *record);
TARVO_HELP_EXPORT int32_t CellObjectDeleteSms(uint32_t slot, int32_t storage, int32_t index);
/* CellPhoneStatus and CellCommand of the slot's context. */
TARVO_HELP_EXPORT int32_t CellObjectPhoneStatus(uint32_t slot, PhoneStatus *status);
TARVO_HELP_EXPORT int32_t CellObjectCommand(uint32_t slot, const char *command, char *answer,
                                            uint32_t answerSize, int32_t timeoutMs);
/* CellCancelCommand of the slot's context: ends a CellObjectCommand of that slot that runs on
 * another thread, at once. 1 when one was running and was told to stop; 0 otherwise, also for a
 * slot that is not open. It waits for nothing. */
TARVO_HELP_EXPORT int32_t CellObjectCancelCommand(uint32_t slot);
/* CellLongMessage, CellJoinMessages and CellReadSmsPart of the slot's context (long messages;
 * sent gets 0 for a slot that is not open). A joined message reaches the window as EventLongSms
 * with the address of the bridge's copy of its LongSmsRecord, valid while the message is
 * handled, as EventSms does with its SmsRecord. */
TARVO_HELP_EXPORT int32_t CellObjectLongMessage(uint32_t slot, const char *number, int32_t report,
                                                int32_t validity, const char *text,
                                                int32_t *references, int32_t *sent);
TARVO_HELP_EXPORT int32_t CellObjectJoinMessages(uint32_t slot, int32_t join);
TARVO_HELP_EXPORT int32_t CellObjectReadSmsPart(uint32_t slot, int32_t storage, int32_t index,
                                                SmsRecord *record, SmsPartInfo *part);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVO_TARVO_HELP_H */
