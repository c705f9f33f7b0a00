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
// The most a read takes; less when the announcement queue has less room (see Step).
constexpr size_t kReadMax = 511;
// Only a guard against a lost wake-up: an export that waits for the lock gets it at once.
constexpr auto kExportPatience = std::chrono::milliseconds(1000);
// While exports run the monitor leaves them the line and the lock (see StepAside), looking
// again this often, for at most kAsideMax in a row: a host that runs one export after another
// still lets it in.
constexpr int32_t kAsideLookMs = 10;
constexpr auto kAsideMax = std::chrono::milliseconds(100);
// One step reports at most this many rings, and handles at most kAnnouncementsPerStep
// announcements: a flood is reported a part at a time, and the exports that wait for the lock
// get it in between.
constexpr uint32_t kRingsPerStep = 64;
constexpr size_t kAnnouncementsPerStep = AnnouncementScanner::kCapacity;
// Messages announced while a dial waits for its result, kept aside until they may be read.
constexpr size_t kHeldMax = 128;

using Clock = std::chrono::steady_clock;

// The locations of announced messages that wait for a dial's result, oldest first; one
// announced twice is held once.
class HeldMessages {
  public:
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == kHeldMax; }
    bool Add(const MessageLocation &location) {
        for (size_t n = 0; n < count_; ++n) {
            const MessageLocation &held = At(n);
            if (held.index == location.index && std::strcmp(held.storage, location.storage) == 0) {
                return true;
            }
        }
        if (Full()) return false;
        entries_[(head_ + count_) % kHeldMax] = location;
        ++count_;
        return true;
    }
    MessageLocation Take() {
        const MessageLocation front = entries_[head_];
        head_ = (head_ + 1) % kHeldMax;
        --count_;
        return front;
    }

  private:
    const MessageLocation &At(size_t n) const { return entries_[(head_ + n) % kHeldMax]; }

    MessageLocation entries_[kHeldMax] = {};
    size_t head_ = 0;
    size_t count_ = 0;
};

class Monitor {
  public:
    explicit Monitor(CellContext &cell) : cell_(cell) {}

    // Waits, without the lock, until the phone speaks, an export has run (it nudges the
    // monitor when it leaves it something), a close comes, or the next thing the monitor has to
    // do by the clock (a call poll, messages held back for a dial, a long message's time). Then
    // one step with the lock held, the exports let in first: a part of the announcements found
    // so far, up to and including one message read, or what has come on the line with its
    // announcements, and a call poll when one is due. A close is seen between any two steps,
    // and no transaction starts after it.
    void Run() {
        bool stepNow = true;
        bool watchPort = true;
        while (cell_.stopRequested.load() == 0) {
            if (!stepNow) {
                cell_.link->port->WaitReadable(MsUntilDue(), watchPort);
                if (cell_.stopRequested.load() != 0) break;
            }
            if (StepAside()) {
                // The line stays the export's; announcements it finds in its answers and
                // bytes it leaves after them make it nudge the monitor.
                const int32_t due = MsUntilDue();
                cell_.link->port->WaitReadable(due < 0 || due > kAsideLookMs ? kAsideLookMs : due,
                                               false);
                stepNow = true;
                continue;
            }
            asideSince_.reset();
            cell_.lock.lockAfterExports(kExportPatience);
            std::lock_guard<CellLock> guard(cell_.lock, std::adopt_lock);
            if (cell_.stopRequested.load() != 0) break;
            stepNow = Step();
            if (!stepNow) due_ = Due();
            // With the queue full the line is left alone (the terminal keeps what comes) until
            // the announcements waiting are handled.
            watchPort = ReadBudget() > 0;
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
            if (!more && !readSomething_) return;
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
        const size_t budget = ReadBudget();
        const int32_t got =
            budget == 0 ? 0
                        : LinkReadAvailable(*cell_.link, chunk_, static_cast<int32_t>(budget), 0);
        if (got > 0) {
            readSomething_ = true;
            cell_.link->dialogue.Take(chunk_, static_cast<size_t>(got));
            HandleAnnouncements();
        }
        TrackCall();
        HandOutExpiredSets();
        // A poll waits while the dialogue is out of step, like every command of the monitor's.
        if (PollDue() && cell_.link->dialogue.InStep()) {
            PollCallStatus();
            TrackCall();
            if (nextPoll_) nextPoll_ = Clock::now() + kPollEvery;
        }
        BringInStep();
        return MoreToDo();
    }

    bool PollDue() const { return nextPoll_ && Clock::now() >= *nextPoll_; }

    // The monitor's own commands (a message to read, a call to poll) wait while the dialogue is
    // out of step. Then the monitor writes the check itself, without waiting for its answer: the
    // answer wakes it like anything the phone sends. Without work of its own it leaves the line
    // alone (a check may cut short what a busy phone does).
    void BringInStep() {
        dialogueDue_.reset();
        Dialogue &dialogue = cell_.link->dialogue;
        if (dialogue.Now() == Dialogue::State::InStep || !MayReachPhone()) return;
        const bool messageWaits = !held_.Empty() || (!cell_.announcements.Empty() &&
                                                     IsMessage(cell_.announcements.Front().kind));
        if (!messageWaits && !PollDue()) return;
        dialogueDue_ = dialogue.Advance();
    }

    static bool IsMessage(AnnouncementKind kind) {
        return kind == AnnouncementKind::NewMessage || kind == AnnouncementKind::StatusReport;
    }

    // A read takes no more bytes than the announcement queue has room for the lines they may
    // complete, so that the monitor's own reads never drop an announcement.
    size_t ReadBudget() const {
        const size_t room = cell_.announcements.SafeReadBytes();
        return room < kReadMax ? room : kReadMax;
    }

    bool MoreToDo() const {
        if (!held_.Empty() && MayRead()) return true;
        // What a transaction left after its final code is read without waiting for the line.
        if (LinkHasPending(*cell_.link) && ReadBudget() > 0) return true;
        return !cell_.announcements.Empty() && !Blocked();
    }

    // The line has gone: what it sent before still counts, then the caller hears of it once
    // and the monitor ends.
    void LineLost() {
        int32_t got;
        while ((got = LinkReadAvailable(*cell_.link, chunk_, sizeof chunk_, 0)) > 0) {
            cell_.link->dialogue.Take(chunk_, static_cast<size_t>(got));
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

    // Parts of long messages whose set is not whole in time, or that are held while the host
    // no longer wants them joined, go out as they are.
    void HandOutExpiredSets() {
        const bool joining = cell_.joinMessages.load();
        while (cell_.stopRequested.load() == 0 && (joining ? cell_.joiner.Expire(NowMs(), joined_)
                                                           : cell_.joiner.TakeOldest(joined_))) {
            cell_.Notify(EventLongSms, reinterpret_cast<intptr_t>(&joined_));
        }
    }

    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }

    // The next thing due by the clock, if any.
    std::optional<Clock::time_point> Due() const {
        std::optional<Clock::time_point> until = nextPoll_;
        int64_t expiryMs;
        if (cell_.joiner.NextExpiry(expiryMs)) {
            const Clock::time_point expiry{std::chrono::milliseconds(expiryMs)};
            if (!until || expiry < *until) until = expiry;
        }
        if ((!held_.Empty() || Blocked()) && !MayReachPhone()) {
            const Clock::time_point released = cell_.dialledAt + cell_.dialResultWait;
            if (!until || released < *until) until = released;
        }
        if (dialogueDue_ && (!until || *dialogueDue_ < *until)) until = dialogueDue_;
        return until;
    }

    // Until due_; -1 when nothing is due.
    int32_t MsUntilDue() const {
        if (!due_) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*due_ - Clock::now()).count();
        // At least 1 ms: a wait of 0 would take no look at the line.
        return left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    }

    // What comes on the line while an export runs is that export's answer, or is read with it
    // (announcements among it reach the queue), and what the monitor has to do can wait for
    // the export: the monitor leaves it the line and the lock, for at most kAsideMax in a row.
    // Else every answer would wake the monitor to wait for the lock, which the next export
    // then finds taken or contended. True when it steps aside.
    bool StepAside() {
        if (cell_.exportsRunning.load() == 0) return false;
        const Clock::time_point now = Clock::now();
        if (!asideSince_) asideSince_ = now;
        return now - *asideSince_ < kAsideMax;
    }

    // While a dial waits for its result, nothing of the monitor's own may go to the phone.
    bool MayReachPhone() const {
        return cell_.callState.load() != kDialling ||
               Clock::now() - cell_.dialledAt >= cell_.dialResultWait;
    }

    // A message is read only then, and with the dialogue in step: its answer must be its own.
    // (A dial that still waits for its result is abandoned by the read's own command.)
    bool MayRead() const {
        return MayReachPhone() && cell_.link->dialogue.Now() == Dialogue::State::InStep;
    }

    // A message at the head of the queue that can neither be read nor held aside: it and what
    // came after it wait.
    bool Blocked() const {
        if (cell_.announcements.Empty() || MayRead() || !held_.Full()) return false;
        return IsMessage(cell_.announcements.Front().kind);
    }

    // Takes queued announcements in order, a step's share of them: rings (at most
    // kRingsPerStep) and caller numbers, up to and including one message to read, whose
    // transactions may queue more. Messages held aside for a dial come first once they may be
    // read. While a dial waits for its result, an announced message is held aside and what
    // follows it goes on. True when it handled anything.
    bool HandleAnnouncements() {
        if (!held_.Empty() && MayRead()) {
            ReadMessage(held_.Take());
            return true;
        }
        AnnouncementScanner &queue = cell_.announcements;
        bool handled = false;
        for (size_t n = 0;
             n < kAnnouncementsPerStep && !queue.Empty() && cell_.stopRequested.load() == 0; ++n) {
            const Announcement &front = queue.Front();
            const AnnouncementKind kind = front.kind;
            if (kind == AnnouncementKind::Ring) {
                const uint32_t rings = queue.TakeRings(kRingsPerStep);
                for (uint32_t r = 0; r < rings && cell_.stopRequested.load() == 0; ++r) {
                    cell_.unsolicited.OnRing();
                }
                return true;
            }
            if (kind == AnnouncementKind::CallEnd) {
                const FinalCode code = front.code;
                queue.Pop();
                handled = true;
                cell_.unsolicited.OnCallEnd(code);
                continue;
            }
            const size_t length = front.length;
            std::memcpy(captureLine_, front.line, length + 1);
            if (kind == AnnouncementKind::CallerNumber) {
                queue.Pop();
                handled = true;
                // Once per series of rings: decided when the line is handled, after every
                // ring that came before it.
                cell_.unsolicited.OnCallerLine(captureLine_, length);
                continue;
            }
            // +CMTI: "<storage>",<index> and +CDSI: the same. A line that is not exactly a
            // storage name and an index is ignored as a whole: its text would otherwise go into
            // the commands that read it and could add a command of its own.
            MessageLocation announced;
            if (!ParseAnnouncement(captureLine_, length, announced)) {
                queue.Pop();
                handled = true;
                continue;
            }
            if (!MayRead()) {
                if (!held_.Add(announced)) return handled;  // kept at the head of the queue
                queue.Pop();
                handled = true;
                continue;
            }
            queue.Pop();
            ReadMessage(announced);
            return true;
        }
        return handled;
    }

    // The message stays in the phone.
    void ReadMessage(const MessageLocation &announced) {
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
        if (record_.type == 0 && pdu_.referenceBits != 0 && cell_.joinMessages.load()) {
            // A part of a long message: held until its set is whole.
            const MessagePart part{record_.number,    pdu_.reference, pdu_.referenceBits,
                                   pdu_.parts,        pdu_.part,      record_.text,
                                   announced.storage, announced.index};
            switch (cell_.joiner.Add(part, NowMs(), joined_)) {
                case MessageJoiner::Result::Held:
                case MessageJoiner::Result::Duplicate:
                    return;
                case MessageJoiner::Result::Joined:
                case MessageJoiner::Result::Evicted:
                    cell_.Notify(EventLongSms, reinterpret_cast<intptr_t>(&joined_));
                    return;
                case MessageJoiner::Result::NotHeld:
                    break;  // a set the record has no room for: its parts go alone
            }
        }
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
        cell_.unsolicited.EndSeries();
        cell_.Notify(EventCallResult, CallRemoteCancelled);
    }

    CellContext &cell_;
    char chunk_[kReadMax] = {};
    char captureLine_[Announcement::kLineMax + 1] = {};
    int32_t lastCallStatus_ = -1;
    std::optional<Clock::time_point> nextPoll_;
    // When the monitor next has something to do by the clock, as of its last step.
    std::optional<Clock::time_point> due_;
    // Since when the monitor has been leaving the lock to exports.
    std::optional<Clock::time_point> asideSince_;
    // When the dialogue, brought back in step for the monitor's work, is to be looked at again.
    std::optional<Clock::time_point> dialogueDue_;
    bool readSomething_ = false;
    HeldMessages held_;
    char reply_[512] = {};
    SmsPdu pdu_ = {};
    SmsRecord record_ = {};
    LongSmsRecord joined_ = {};
};

}  // namespace

void RunMonitor(CellContext &cell) {
    {
        // About 6 KiB of state: kept off the heap on the thread's own stack.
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
