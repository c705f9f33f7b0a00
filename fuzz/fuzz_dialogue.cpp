// Any bytes as the phone's answers to a series of exports: the dialogue's count, its checks and
// its states must stay sound, and what an export hands its caller must be that command's own:
// never a line the phone sent by itself.
//
// Input: a byte whose low five bits give the most bytes one read returns (1 to 32); a byte
// whose low four bits give how many action bytes follow; the actions (below); then the phone's
// output, where a byte 0xFF is the phone pausing until the next command (see memory_port.h).
// An action's low three bits choose the export, the rest its argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cell_context.h"
#include "memory_port.h"
#include "operations.h"

namespace {

void Check(int32_t event, intptr_t, void *) {
    if (event < EventCallerId || event > EventLongSms) std::abort();
}

// A line that the phone sends by itself is never part of an answer handed out.
void CheckAnswer(const char *answer) {
    for (const char *line : {"\nRING\r", "\n+CMTI:", "\n+CDSI:", "\n+CLIP:", "\nNO CARRIER\r"}) {
        if (std::strstr(answer, line) != nullptr) std::abort();
    }
}

void Act(CellContext &cell, uint8_t action) {
    char answer[256];
    const int32_t timeout = 1 + (action >> 3) * 100;
    switch (action & 7) {
        case 0:
            if (tarvo::SendCommand(cell, "AT+CGMI", answer, sizeof answer, timeout) == 1) {
                CheckAnswer(answer);
            }
            return;
        case 1:
            // Asks for the check's value itself.
            tarvo::SendCommand(cell, (action & 8) != 0 ? "ATS3?" : "AT+CMGF?", answer,
                               sizeof answer, timeout);
            return;
        case 2: {
            PhoneStatus status{};
            status.size = sizeof status;
            tarvo::QueryPhoneStatus(cell, &status);
            return;
        }
        case 3: {
            SmsRecord record{};
            tarvo::ReadSms(cell, (action >> 3) % tarvo::kMaxStorages, 1 + (action >> 5), &record);
            return;
        }
        case 4:
            tarvo::Dial(cell, "123");
            if ((action & 8) != 0) tarvo::HangUp(cell);
            return;
        case 5:
            tarvo::Mute(cell, action >> 7);
            return;
        case 6: {
            int32_t reference = 0;
            tarvo::SendMessage(cell, "123", action >> 7, 0, "hi", &reference);
            return;
        }
        case 7:
            tarvo::RunMonitorUntilQuiet(cell, 1 + (action >> 3));
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t readLimit = 1 + (data[0] & 0x1F);
    const size_t actions = data[1] & 0x0F;
    if (size < 2 + actions) return 0;
    const uint8_t *script = data + 2;
    tarvo::fuzz::SetPhoneOutput(data + 2 + actions, size - 2 - actions, readLimit);

    auto cell = std::make_unique<CellContext>();
    cell->callback = &Check;
    cell->link = tarvo::OpenLink("memory", nullptr);
    if (!cell->link) return 0;
    cell->link->announcements = &cell->announcements;
    cell->link->unsolicited = &cell->unsolicited;
    const char *names[] = {"SM", "ME", "MT"};
    for (int32_t i = 0; i < tarvo::kMaxStorages; ++i) {
        std::memcpy(cell->storages[i].name, names[i], 3);
    }
    cell->storageCount = tarvo::kMaxStorages;

    for (size_t n = 0; n < actions && !cell->link->port->Lost(); ++n) Act(*cell, script[n]);
    tarvo::RunMonitorUntilQuiet(*cell, 64);
    tarvo::CloseLink(std::move(cell->link));
    return 0;
}
