// Any bytes as the phone's unsolicited output: the monitor's scan, its announcement queue, the
// message reads and the call-status poll (whose answers come from the same stream) must stay
// inside their buffers, and every notification must carry a sound parameter.
//
// Input: one mode byte, then the phone's output. The mode's low five bits give the most bytes
// one read returns (1 to 32); bit 5 starts the dialogue out of step (a command that may prompt
// has timed out, so its late answer, the check's and a late prompt are looked for in the
// stream), and makes the ring handler hang up from inside the monitor's read; the top two bits give
// the call state the monitor starts in (a dial that has just gone out holds the announced messages
// back), and 3 no call with the parts of long messages joined. A byte 0xFF in the output is
// the phone pausing until the next command, so that answers follow the commands they answer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cell_context.h"
#include "memory_port.h"
#include "operations.h"

namespace {

CellContext *hangUpOn = nullptr;  // the context whose rings are hung up from the callback

bool Terminated(const char *field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

void Check(int32_t event, intptr_t param, void *) {
    switch (event) {
        case EventCallerId:
            // A caller number is cut from a captured line of at most 511 characters.
            if (param == 0 || !Terminated(reinterpret_cast<const char *>(param), 512)) std::abort();
            break;
        case EventRing:
            if (param != 0) std::abort();
            if (hangUpOn != nullptr) tarvo::HangUp(*hangUpOn);
            break;
        case EventCallResult:
            if (param < CallSuccess || param > CallNoAnswer) std::abort();
            break;
        case EventCallStatus:
            break;
        case EventLongSms: {
            const auto *joined = reinterpret_cast<const LongSmsRecord *>(param);
            if (joined == nullptr || joined->number[20] != '\0' ||
                joined->text[CellLongTextMax] != '\0' || joined->parts < 1 ||
                joined->parts > CellLongPartsMax || joined->received < 1 ||
                joined->received > joined->parts ||
                joined->complete != (joined->received == joined->parts ? 1 : 0)) {
                std::abort();
            }
            break;
        }
        case EventSms: {
            const auto *record = reinterpret_cast<const SmsRecord *>(param);
            if (record == nullptr || record->number[20] != '\0' || record->text[160] != '\0' ||
                record->type < 0 || record->type > 3 || record->messageRef < 0 ||
                record->messageRef > 255 || record->status < 0 || record->status > 255) {
                std::abort();
            }
            break;
        }
        default:
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    tarvo::fuzz::SetPhoneOutput(data + 1, size - 1, 1 + (mode & 0x1F));

    auto cell = std::make_unique<CellContext>();
    cell->callback = &Check;
    cell->link = tarvo::OpenLink("memory", nullptr);
    if (!cell->link) return 0;
    cell->link->announcements = &cell->announcements;
    cell->link->unsolicited = &cell->unsolicited;
    const bool twisted = (mode & 0x20) != 0;
    if (twisted) {
        cell->link->dialogue.Written("AT+CMGS=20\r", 100);
        cell->link->dialogue.TimedOut();
    }
    hangUpOn = twisted ? cell.get() : nullptr;
    cell->callState.store((mode >> 6) % 3);
    cell->joinMessages.store((mode >> 6) == 3);
    cell->dialledAt = std::chrono::steady_clock::now();
    const char *names[] = {"SM", "ME", "MT"};
    for (int32_t i = 0; i < tarvo::kMaxStorages; ++i) {
        std::memcpy(cell->storages[i].name, names[i], 3);
    }
    cell->storageCount = tarvo::kMaxStorages;

    // Every step reads or handles something until the stream is used up; the bound is only
    // a guard.
    tarvo::RunMonitorUntilQuiet(*cell, 1 << 20);
    tarvo::CloseLink(std::move(cell->link));
    return 0;
}
