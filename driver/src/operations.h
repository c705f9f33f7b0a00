// The driver's operations on an open context, behind the C exports. Each returns 1 for
// success and 0 for failure or refusal.
#pragma once

#include <cstdint>

#include "cell_context.h"

namespace tarvo {

// Dial strings: digits, + * # A B C D and the modifiers , T P W ! @ (letters in either case).
// Anything else could end the command early and make the phone run another one.
inline constexpr int32_t kMaxDialNumber = 94;  // "ATD" + number + ";\r" in 100 bytes
bool IsDialString(const char *number);
bool IsDtmfTone(char tone);

int32_t Dial(CellContext &cell, const char *number);
int32_t Dtmf(CellContext &cell, int32_t tone, int32_t duration);
int32_t HangUp(CellContext &cell);
int32_t Mute(CellContext &cell, int32_t mute);
int32_t SetSpeakerVolume(CellContext &cell, uint32_t level);

int32_t SendMessage(CellContext &cell, const char *number, int32_t report, int32_t validity,
                    const char *text, int32_t *reference);
// CellLongMessage.
int32_t SendLongMessage(CellContext &cell, const char *number, int32_t report, int32_t validity,
                        const char *text, int32_t *references, int32_t *sent);
// CellJoinMessages.
int32_t JoinMessages(CellContext &cell, int32_t join);

// CellPhoneStatus and CellCommand.
int32_t QueryPhoneStatus(CellContext &cell, PhoneStatus *status);
bool IsSendableCommand(const char *command);
int32_t SendCommand(CellContext &cell, const char *command, char *answer, uint32_t answerSize,
                    int32_t timeoutMs);
// CellCancelCommand.
int32_t CancelCommand(CellContext &cell);

int32_t SmsMemory(CellContext &cell, int32_t storage, StorageInfo *info);
int32_t ReadSms(CellContext &cell, int32_t storage, int32_t index, SmsRecord *record,
                SmsPartInfo *part = nullptr);
int32_t DeleteSms(CellContext &cell, int32_t storage, int32_t index);

// A tone's duration in tenths of a second (TS 27.007 "+VTS"): 0 (the phone's own length) to
// 255, the range of the duration parameter; CellDtmf refuses anything else unsent.
inline constexpr int32_t kMaxDtmfDuration = 255;
// A tone's time-outs: duration x 2000 ms, at most 30 s (the longest tone, 25.5 s, and some
// room); a duration of 0 falls back to the serial link's bound for a time-out of 0.
inline constexpr int32_t kMaxDtmfTimeoutMs = 30000;
int32_t DtmfTimeoutMs(int32_t duration);

}  // namespace tarvo
