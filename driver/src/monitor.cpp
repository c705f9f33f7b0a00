// The monitor thread: reads what the phone sends by itself between the exports'
// transactions and turns it into notifications.
#include <strings.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "answers.h"
#include "cell_context.h"
#include "command_engine.h"
#include "pdu_codec.h"

namespace tarvo {
namespace {

constexpr int32_t kReadTimeoutMs = 100;
constexpr auto kIdleSleep = std::chrono::milliseconds(100);
constexpr int32_t kPollEvery = 10;  // passes between call-status polls while a call is up

enum class PatternId { Ok, Ring, Error, NoDialtone, NoDialTone, Busy, NoCarrier, Clip, Cmti, Cdsi };

// Tried in this order; within one chunk the actions run grouped in this order.
constexpr Pattern kPatterns[10] = {
    MakePattern("OK\r\n"),          MakePattern("RING\r\n"),         MakePattern("ERROR\r\n"),
    MakePattern("NO DIALTONE\r\n"), MakePattern("NO DIAL TONE\r\n"), MakePattern("BUSY\r\n"),
    MakePattern("NO CARRIER\r\n"),  MakePattern("+CLIP:"),           MakePattern("+CMTI:"),
    MakePattern("+CDSI:"),
};

enum class CaptureMode { None, CallerNumber, NewMessage, StatusReport };

class Monitor {
  public:
    explicit Monitor(CellContext &cell) : cell_(cell) {}

    void Run() {
        while (cell_.stopRequested.load() == 0) {
            int32_t got;
            {
                std::lock_guard<std::recursive_mutex> guard(cell_.lock);
                got = LinkRead(*cell_.link, chunk_, sizeof chunk_ - 1, kReadTimeoutMs);
                if (got > 0) {
                    chunk_[got] = '\0';
                    Scan(got);
                }
                PollCallStatus();
            }
            if (got == 0) IdleSleep();
        }
    }

  private:
    void IdleSleep() {
        std::unique_lock<std::mutex> guard(cell_.sleepMutex);
        cell_.sleepWake.wait_for(guard, kIdleSleep,
                                 [this] { return cell_.stopRequested.load() != 0; });
    }

    // Each pattern walks the whole chunk in turn. A capture opened by a prefix takes the
    // bytes after it, each exactly once: in the chunk where the prefix completed during that
    // same walk, in later chunks from their start during the first walk.
    void Scan(int32_t count) {
        captureNext_ = captureMode_ == CaptureMode::None ? count : 0;
        for (int p = 0; p < 10; ++p) {
            for (int32_t i = 0; i < count; ++i) {
                const char byte = chunk_[i];
                if (captureMode_ != CaptureMode::None && i == captureNext_) {
                    ++captureNext_;
                    Capture(byte);
                }
                if (MatchStep(kPatterns[p], positions_[p], byte)) {
                    OnPattern(static_cast<PatternId>(p), i);
                }
            }
        }
    }

    void Capture(char byte) {
        if (byte != '\r' && byte != '\n' && captureLength_ < kCaptureMax) {
            captureLine_[captureLength_++] = byte;
            return;
        }
        captureLine_[captureLength_] = '\0';
        const CaptureMode mode = captureMode_;
        captureMode_ = CaptureMode::None;
        switch (mode) {
            case CaptureMode::CallerNumber:
                ReportCaller(captureLine_, captureLength_);
                break;
            case CaptureMode::NewMessage:
            case CaptureMode::StatusReport:
                ReadAnnounced(captureLine_, captureLength_);
                break;
            case CaptureMode::None:
                break;
        }
        captureLength_ = 0;
    }

    void OpenCapture(CaptureMode mode, int32_t prefixEnd) {
        captureMode_ = mode;
        captureLength_ = 0;
        captureNext_ = prefixEnd + 1;
    }

    void OnPattern(PatternId id, int32_t at) {
        const int32_t state = cell_.callState.load();
        switch (id) {
            case PatternId::Ok:
                if (state == kDialling) EndDial(kCallUp, CallSuccess);
                break;
            case PatternId::Ring:
                OnRing();
                break;
            case PatternId::Error:
                if (state == kDialling) EndDial(kNoCall, CallError);
                break;
            case PatternId::NoDialtone:
            case PatternId::NoDialTone:
                if (state != kNoCall) EndDial(kNoCall, CallServiceError);
                break;
            case PatternId::Busy:
                if (state != kNoCall) EndDial(kNoCall, CallBusy);
                break;
            case PatternId::NoCarrier:
                if (state != kNoCall) EndDial(kNoCall, CallRemoteCancelled);
                break;
            case PatternId::Clip:
                if (!callerIdReported_) OpenCapture(CaptureMode::CallerNumber, at);
                break;
            case PatternId::Cmti:
                OpenCapture(CaptureMode::NewMessage, at);
                break;
            case PatternId::Cdsi:
                OpenCapture(CaptureMode::StatusReport, at);
                break;
        }
    }

    void EndDial(int32_t newState, CallResult result) {
        cell_.callState.store(newState);
        cell_.Notify(EventCallResult, result);
    }

    void OnRing() {
        cell_.Notify(EventRing, 0);
        const std::time_t now = cell_.Now();
        // A pause of more than 10 s means a new call, whose caller is reported again.
        if (now - cell_.lastRingTime > 10) callerIdReported_ = false;
        cell_.lastRingTime = now;
    }

    // +CLIP: "<number>",<type>: only the quoted number is used.
    void ReportCaller(const char *line, size_t length) {
        size_t start;
        size_t numberLength;
        if (!ParseCallerNumber(line, length, start, numberLength)) return;
        char number[kCaptureMax + 1];
        std::memcpy(number, line + start, numberLength);
        number[numberLength] = '\0';
        callerIdReported_ = true;
        cell_.Notify(EventCallerId, reinterpret_cast<intptr_t>(number));
    }

    // +CMTI: "<storage>",<index> and +CDSI: the same. The message stays in the phone. A line
    // that is not exactly a storage name and an index is ignored as a whole: its text would
    // otherwise go into the commands below and could add a command of its own.
    void ReadAnnounced(const char *line, size_t length) {
        Announcement announced;
        if (!ParseAnnouncement(line, length, announced)) return;
        // Selects even a storage outside the table (reports arrive in "SR"); currentStorage
        // then names none, so the next export selects its storage again.
        if (SelectStorage(cell_, announced.storage, nullptr, 0) != ResultOk) return;

        char command[32];
        std::snprintf(command, sizeof command, "AT+CMGR=%d\r", announced.index);
        size_t received = 0;
        if (ExecCommand(*cell_.link, command, reply_, sizeof reply_, kOkOrError, 6000, 2000,
                        &received) != ResultOk) {
            return;
        }
        size_t start;
        size_t pduLength;
        if (!FindPduLine(reply_, received, start, pduLength)) return;
        reply_[start + pduLength] = '\0';  // within the buffer: ExecCommand stores size - 1
        DecodePdu(reply_ + start, pdu_);
        FillSmsRecord(pdu_, record_);
        cell_.Notify(EventSms, reinterpret_cast<intptr_t>(&record_));
    }

    void PollCallStatus() {
        if (cell_.callState.load() != kCallUp) {
            lastCallStatus_ = -1;
            return;
        }
        // Not reset when a call ends, so the first poll of the next call may come early.
        if (++pollCounter_ < kPollEvery) return;
        pollCounter_ = 0;

        size_t received = 0;
        if (ExecCommand(*cell_.link, "AT+CLCC\r", reply_, sizeof reply_, kOkOrError, 2000, 2000,
                        &received) == ResultOk) {
            int32_t status = 0;
            switch (ParseCallState(reply_, received, status)) {
                case CallListing::Listed:
                    if (status != lastCallStatus_) {
                        lastCallStatus_ = status;
                        cell_.Notify(EventCallStatus, status);
                    }
                    return;
                case CallListing::Unreadable:
                    return;  // a call is listed: it goes on, with no state worth reporting
                case CallListing::NoCall:
                    break;
            }
        }
        // A failed poll or an empty list means the far side has ended the call.
        ExecCommand(*cell_.link, "AT+CHUP\r", nullptr, 0, kOkOrError, 2000, 2000);
        cell_.callState.store(kNoCall);
        cell_.Notify(EventCallResult, CallRemoteCancelled);
    }

    static constexpr int32_t kCaptureMax = 511;

    CellContext &cell_;
    uint8_t positions_[10] = {};
    char chunk_[512] = {};
    char captureLine_[kCaptureMax + 1] = {};
    int32_t captureLength_ = 0;
    int32_t captureNext_ = 0;
    CaptureMode captureMode_ = CaptureMode::None;
    bool callerIdReported_ = false;
    int32_t lastCallStatus_ = -1;
    int32_t pollCounter_ = 0;
    char reply_[512] = {};
    SmsPdu pdu_ = {};
    SmsRecord record_ = {};
};

}  // namespace

void RunMonitor(CellContext &cell) {
    // About 3 KiB of state: kept off the heap on the thread's own stack.
    Monitor monitor(cell);
    monitor.Run();
}

}  // namespace tarvo
