// A stand-in for the bridge, for tests of the console without a phone: it exports the
// bridge's names, records every call with its arguments as the bytes it received, returns
// what the test asks for, and delivers notifications through the window's CellWindow the way
// the bridge does (post a task, the task calls handle on the window's thread).
//
// Built twice: as libfake_bridge.so, and without CellObjectReadSms as
// libfake_bridge_no_readsms.so, a bridge whose exports do not match.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "fake_bridge.h"
#include "tarvo/tarvo_help.h"

namespace {

// What the control functions set and the exports read, one instance for the loaded library. The
// window and message come from the last InitializeCellObject that succeeded; the other values come
// from the test.
struct State {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::int32_t result = 1;
    std::int32_t reference = 0;
    std::int32_t sent = 0;
    CellWindow *window = nullptr;
    std::uint32_t message = 0;
    std::string answer;
};

State &state() {
    static State instance;
    return instance;
}

// Keeps a null pointer apart from an empty text: the first is recorded as null without quotes, the
// second as two quotes. Nothing is escaped, so a quote inside the text stands as it came.
std::string Text(const char *text) {
    return text == nullptr ? std::string("null") : '"' + std::string(text) + '"';
}

// The call is stored whatever the result, so a refused call counts as well. One lock covers both
// the storing and the reading of the result.
std::int32_t Record(const std::string &call) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(call);
    return s.result;
}

// long long holds every int32_t and uint32_t value, so a storage of -1 is recorded as -1 and a
// slot of 4294967295 keeps its value.
std::string Number(long long value) {
    return std::to_string(value);
}

// The arguments of one notification on their way through the window's post, which carries a single
// pointer. FakeBridgeNotify allocates it and Deliver frees it.
struct Delivery {
    CellWindow *window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// The posted task. It owns the delivery, so it must run once for each post; the delivery is freed
// only after handle has returned.
void Deliver(void *arg) {
    auto *delivery = static_cast<Delivery *>(arg);
    delivery->window->handle(delivery->window, delivery->message, delivery->wParam,
                             delivery->lParam);
    delete delivery;
}

}  // namespace

extern "C" {

// Clears the reference, the count of parts and the answer too, so a test sets those after the
// reset, not before. The window and its message stay, and notifications still reach it.
void FakeBridgeReset(std::int32_t result) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.result = result;
    s.reference = 0;
    s.sent = 0;
    s.answer.clear();
}

void FakeBridgeSetSent(std::int32_t sent) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.sent = sent;
}

void FakeBridgeSetAnswer(const char *answer) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.answer = answer;
}

void FakeBridgeSetReference(std::int32_t reference) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.reference = reference;
}

std::int32_t FakeBridgeCallCount() {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<std::int32_t>(s.calls.size());
}

const char *FakeBridgeCall(std::int32_t index) {
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    // The pointer leads into the stored text: copy it before the next call is recorded or the list
    // is reset. An index outside the list makes at() throw.
    return s.calls.at(static_cast<std::size_t>(index)).c_str();
}

void FakeBridgeNotify(std::uintptr_t wParam, std::intptr_t lParam) {
    // The window is chosen here, not when the task runs, so a later InitializeCellObject does not
    // redirect a notification already posted. One must have succeeded before this, since the
    // window starts as null.
    CellWindow *window = state().window;
    auto *delivery = new Delivery{window, state().message, wParam, lParam};
    window->post(window, &Deliver, delivery);
}

int32_t InitializeCellObject(uint32_t slot, const char *portName, const char *trafficLogPath,
                             CellWindow *window, uint32_t message) {
    const std::int32_t result =
        Record("InitializeCellObject(" + Number(slot) + ", " + Text(portName) + ", " +
               Text(trafficLogPath) + ", " + (window != nullptr ? "window" : "null") + ", " +
               Number(message) + ")");
    // A refused call leaves the earlier window and message in place.
    if (result != 0) {
        state().window = window;
        state().message = message;
    }
    return result;
}

void InvalidateCellObject(uint32_t slot) {
    Record("InvalidateCellObject(" + Number(slot) + ")");
}

int32_t CellObjectDial(uint32_t slot, const char *number) {
    return Record("CellObjectDial(" + Number(slot) + ", " + Text(number) + ")");
}

int32_t CellObjectDtmf(uint32_t slot, int32_t tone, int32_t duration) {
    return Record("CellObjectDtmf(" + Number(slot) + ", " + Number(tone) + ", " + Number(duration) +
                  ")");
}

int32_t CellObjectHup(uint32_t slot) {
    return Record("CellObjectHup(" + Number(slot) + ")");
}

int32_t CellObjectMute(uint32_t slot, int32_t mute) {
    return Record("CellObjectMute(" + Number(slot) + ", " + Number(mute) + ")");
}

int32_t CellObjectSpVolume(uint32_t slot, uint32_t level) {
    return Record("CellObjectSpVolume(" + Number(slot) + ", " + Number(level) + ")");
}

int32_t CellObjectMessage(uint32_t slot, const char *number, int32_t report, int32_t validity,
                          const char *text, int32_t *reference) {
    const std::int32_t result =
        Record("CellObjectMessage(" + Number(slot) + ", " + Text(number) + ", " + Number(report) +
               ", " + Number(validity) + ", " + Text(text) + ")");
    // Written on success only, unlike the references of a long message, which are written whatever
    // the result.
    if (result != 0 && reference != nullptr) *reference = state().reference;
    return result;
}

int32_t CellObjectLongMessage(uint32_t slot, const char *number, int32_t report, int32_t validity,
                              const char *text, int32_t *references, int32_t *sent) {
    const std::int32_t result =
        Record("CellObjectLongMessage(" + Number(slot) + ", " + Text(number) + ", " +
               Number(report) + ", " + Number(validity) + ", " + Text(text) + ")");
    // Keeps the count within the caller's array of CellLongPartsMax entries. With reference 173
    // and 3 parts sent, the array gets 173, 174, 175 and then zeros, so no entry keeps an old
    // value.
    const std::int32_t went = std::clamp(state().sent, 0, CellLongPartsMax);
    for (std::int32_t i = 0; references != nullptr && i < CellLongPartsMax; ++i) {
        references[i] = i < went ? state().reference + i : 0;
    }
    if (sent != nullptr) *sent = went;
    return result;
}

int32_t CellObjectJoinMessages(uint32_t slot, int32_t join) {
    return Record("CellObjectJoinMessages(" + Number(slot) + ", " + Number(join) + ")");
}

// The two output records are left untouched; only the numbers that choose the message are
// recorded.
int32_t CellObjectReadSmsPart(uint32_t slot, int32_t storage, int32_t index, SmsRecord *,
                              SmsPartInfo *) {
    return Record("CellObjectReadSmsPart(" + Number(slot) + ", " + Number(storage) + ", " +
                  Number(index) + ")");
}

int32_t CellObjectSmsMemory(uint32_t slot, int32_t storage, StorageInfo *) {
    return Record("CellObjectSmsMemory(" + Number(slot) + ", " + Number(storage) + ")");
}

#ifndef FAKE_BRIDGE_WITHOUT_READSMS
int32_t CellObjectReadSms(uint32_t slot, int32_t storage, int32_t index, SmsRecord *) {
    return Record("CellObjectReadSms(" + Number(slot) + ", " + Number(storage) + ", " +
                  Number(index) + ")");
}
#endif

int32_t CellObjectDeleteSms(uint32_t slot, int32_t storage, int32_t index) {
    return Record("CellObjectDeleteSms(" + Number(slot) + ", " + Number(storage) + ", " +
                  Number(index) + ")");
}

int32_t CellObjectPhoneStatus(uint32_t slot, PhoneStatus *status) {
    const std::int32_t result =
        Record("CellObjectPhoneStatus(" + Number(slot) + ", " +
               (status != nullptr ? "size " + Number(status->size) : std::string("null")) + ")");
    // The only field written; the rest of the record stays as the caller left it.
    if (result != 0 && status != nullptr) status->known = 0;
    return result;
}

int32_t CellObjectCommand(uint32_t slot, const char *command, char *answer, uint32_t answerSize,
                          int32_t timeoutMs) {
    const std::int32_t result = Record("CellObjectCommand(" + Number(slot) + ", " + Text(command) +
                                       ", " + Number(answerSize) + ", " + Number(timeoutMs) + ")");
    // A size of zero must be kept out, because answerSize - 1 would wrap to the largest unsigned
    // value. For a buffer of 65536 and an answer of 70000 bytes, 65535 are copied and the zero
    // takes the last place; copy() adds no zero of its own.
    if (answer != nullptr && answerSize != 0) {
        const std::string &text = state().answer;
        const std::size_t length = std::min<std::size_t>(text.size(), answerSize - 1);
        text.copy(answer, length);
        answer[length] = '\0';
    }
    return result;
}

int32_t CellObjectCancelCommand(uint32_t slot) {
    return Record("CellObjectCancelCommand(" + Number(slot) + ")");
}

}  // extern "C"
