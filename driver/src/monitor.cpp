// The monitor thread: reads what the phone sends by itself between the exports'
// transactions and turns it into notifications.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "announcements.h"
#include "answers.h"
#include "cell_context.h"
#include "command_engine.h"
#include "context_registry.h"
#include "pdu_codec.h"

namespace tarvo {
namespace {

// While a dialled call is up its status is polled this often, the first time this long after
// the call came up; each poll is timed from the end of the one before, so polls never overlap.
constexpr auto kPollEvery = std::chrono::milliseconds(2000);
// A read takes no more bytes than the announcement queue can take lines from, so that the
// monitor's own reads never drop an announcement.
constexpr int32_t kReadMax =
    AnnouncementScanner::kSafeReadBytes < 511 ? AnnouncementScanner::kSafeReadBytes : 511;
// Only a guard against a lost wake-up: an export that waits for the lock gets it at once.
constexpr auto kExportPatience = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

class Monitor {
  public:
    explicit Monitor(CellContext &cell) : cell_(cell) {}

    // Waits, without the lock, until the phone speaks, an export has run (it nudges the
    // monitor), a close comes, or the next thing the monitor has to do by the clock (a call
    // poll, a message held back for a dial). Then one step with the lock held, the exports let
    // in first: the announcements found so far up to and including one message read, or what
    // has come on the line with its announcements, and a call poll when one is due. A close
    // is seen between any two steps, and no transaction starts after it.
    void Run() {
        int32_t waitMs = 0;
        while (cell_.stopRequested.load() == 0) {
            if (waitMs != 0) cell_.link->port->WaitReadable(waitMs, true);
            if (cell_.stopRequested.load() != 0) break;
            cell_.lock.lockAfterExports(kExportPatience);
            std::lock_guard<CellLock> guard(cell_.lock, std::adopt_lock);
            if (cell_.stopRequested.load() != 0) break;
            waitMs = Step() ? 0 : WaitMs();
            if (cell_.link->port->Lost()) {
                LineLost();
                return;
            }
        }
    }

    void RunUntilQuiet(int32_t maxSteps) {
        for (int32_t n = 0; n < maxSteps && cell_.stopRequested.load() == 0; ++n) {
            std::lock_guard<CellLock> guard(cell_.lock);
            // Without a clock to wait for: every tenth step's poll is due.
            if (n % 10 == 9 && nextPoll_) nextPoll_ = Clock::now();
            const bool more = Step();
            if (!more && (cell_.announcements.Empty() || MessageHeld()) && !readSomething_) {
                return;
            }
        }
    }

  private:
    // One step; true when there is more to do at once.
    bool Step() {
        TrackCall();
        readSomething_ = false;
        // Announcements found earlier, by the monitor or inside a transaction's answer, come
        // before anything read later.
        if (HandleAnnouncements()) return true;
        const int32_t got = LinkReadAvailable(*cell_.link, chunk_, kReadMax, 0);
        if (got > 0) {
            readSomething_ = true;
            cell_.unsolicited.Absorb(chunk_, static_cast<size_t>(got));
            HandleAnnouncements();
        }
        TrackCall();
        if (nextPoll_ && Clock::now() >= *nextPoll_) {
            PollCallStatus();
            TrackCall();
            if (nextPoll_) nextPoll_ = Clock::now() + kPollEvery;
        }
        return !cell_.announcements.Empty() && !MessageHeld();
    }

    // The line has gone: what it sent before still counts, then the caller hears of it once
    // and the monitor ends.
    void LineLost() {
        int32_t got;
        while ((got = LinkReadAvailable(*cell_.link, chunk_, kReadMax, 0)) > 0) {
            cell_.unsolicited.Absorb(chunk_, static_cast<size_t>(got));
        }
        cell_.lineLost.store(true);
        cell_.callState.store(kNoCall);
        cell_.Notify(EventLineLost, 0);
    }

    // Polls while a dialled call is up, and only then.
    void TrackCall() {
        if (cell_.callState.load() != kCallUp) {
            nextPoll_.reset();
            lastCallStatus_ = -1;
        } else if (!nextPoll_) {
            nextPoll_ = Clock::now() + kPollEvery;
        }
    }

    // Until the next thing due by the clock; -1 when nothing is.
    int32_t WaitMs() const {
        std::optional<Clock::time_point> until = nextPoll_;
        if (MessageHeld()) {
            const Clock::time_point released = cell_.dialledAt + cell_.dialResultWait;
            if (!until || released < *until) until = released;
        }
        if (!until) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
        // At least 1 ms: a wait of 0 would take no look at the line.
        return left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    }

    // While a dial waits for its result, nothing of the monitor's own may go to the phone.
    bool MayRead() const {
        return cell_.callState.load() != kDialling ||
               Clock::now() - cell_.dialledAt >= cell_.dialResultWait;
    }

    bool MessageHeld() const {
        if (cell_.announcements.Empty() || MayRead()) return false;
        const AnnouncementKind kind = cell_.announcements.Front().kind;
        return kind == AnnouncementKind::NewMessage || kind == AnnouncementKind::StatusReport;
    }

    // Takes queued announcements in order: rings and caller numbers, up to and including one
    // message to read, whose transactions may queue more. A message waits at the head of the
    // queue, and everything after it, while a dial waits for its result. True when it handled
    // anything.
    bool HandleAnnouncements() {
        AnnouncementScanner &queue = cell_.announcements;
        bool handled = false;
        while (!queue.Empty() && cell_.stopRequested.load() == 0) {
            const Announcement &front = queue.Front();
            const AnnouncementKind kind = front.kind;
            const bool message =
                kind == AnnouncementKind::NewMessage || kind == AnnouncementKind::StatusReport;
            if (message && !MayRead()) return handled;
            const uint32_t rings = front.rings;
            const size_t length = front.length;
            std::memcpy(captureLine_, front.line, length + 1);
            queue.Pop();
            handled = true;
            switch (kind) {
                case AnnouncementKind::Ring:
                    for (uint32_t n = 0; n < rings && cell_.stopRequested.load() == 0; ++n) {
                        cell_.unsolicited.OnRing();
                    }
                    break;
                case AnnouncementKind::CallerNumber:
                    // Once per series of rings: decided when the line is handled, after every
                    // ring that came before it.
                    cell_.unsolicited.OnCallerLine(captureLine_, length);
                    break;
                case AnnouncementKind::NewMessage:
                case AnnouncementKind::StatusReport:
                    ReadAnnounced(captureLine_, length);
                    return handled;
            }
        }
        return handled;
    }

    // +CMTI: "<storage>",<index> and +CDSI: the same. The message stays in the phone. A line
    // that is not exactly a storage name and an index is ignored as a whole: its text would
    // otherwise go into the commands below and could add a command of its own.
    void ReadAnnounced(const char *line, size_t length) {
        MessageLocation announced;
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

    CellContext &cell_;
    char chunk_[kReadMax] = {};
    char captureLine_[Announcement::kLineMax + 1] = {};
    int32_t lastCallStatus_ = -1;
    std::optional<Clock::time_point> nextPoll_;
    bool readSomething_ = false;
    char reply_[512] = {};
    SmsPdu pdu_ = {};
    SmsRecord record_ = {};
};

}  // namespace

void RunMonitor(CellContext &cell) {
    {
        // About 2 KiB of state: kept off the heap on the thread's own stack.
        Monitor monitor(cell);
        monitor.Run();
    }
    // A close asked for from one of the monitor's own notifications is finished here, now
    // that no step of the monitor runs any more. The thread cannot join itself: it is handed
    // over first, so that whoever waits for the close also waits for the thread to end.
    if (cell.closeBy.load() == CloseBy::Monitor) {
        ParkThread(std::move(cell.monitorThread));
        FreeCell(&cell);
    }
}

void RunMonitorUntilQuiet(CellContext &cell, int32_t maxSteps) {
    Monitor monitor(cell);
    monitor.RunUntilQuiet(maxSteps);
}

}  // namespace tarvo
