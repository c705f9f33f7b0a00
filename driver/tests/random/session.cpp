/*
 * Runs one session from its seed and gathers the evidence without judging it. runSession opens a
 * context on a random phone, lets Exports carry out the drawn steps one after another, has the
 * phone hang and then calm down, and probes until an answer names its own command. Exports::run
 * puts each call between beginExport and endExport, so that the phone can file lines under the
 * export's id. Recorder takes notifications under its mutex, from whichever thread raises them,
 * and a dial waits on it for its result. Notices and the phone's ledgers go into the result last,
 * after the context is closed.
 */
#include "session.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tarvo::check {
namespace {

constexpr int32_t kProbeTimeoutMs = 2000;
// A dial goes out at once; the phone has its line within this.
constexpr milliseconds kDialLineWait{2000};
// Between probes that failed at once (a refusal), so as not to spin.
constexpr milliseconds kProbePause{50};

// Every notification, with when and on which thread it came.
class Recorder {
  public:
    explicit Recorder(std::thread::id caller) : caller_(caller) {}

    // userData is the Recorder handed to InitializeCell, so the recorder has to outlive the
    // context.
    static void Callback(int32_t event, intptr_t param, void *userData) {
        static_cast<Recorder *>(userData)->record(event, param);
    }

    // True once a call result has come at or after `since`; false after timeout.
    bool waitForCallResult(Clock::time_point since, milliseconds timeout) {
        // The predicate scans all notices under the lock, so a result that came before the wait
        // began still counts, while one from an earlier dial is passed over by its time.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const Notice &notice : notices_) {
                if (notice.event == EventCallResult && notice.at >= since) return true;
            }
            return false;
        });
    }

    void closed() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::vector<Notice> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    int afterClose() {
        std::lock_guard lock(mutex_);
        return afterClose_;
    }

  private:
    // The time is taken before the lock, so waiting for the mutex does not make a notification
    // look later than it was.
    void record(int32_t event, intptr_t param) {
        Notice notice;
        notice.at = Clock::now();
        notice.event = event;
        notice.param = param;
        notice.onCaller = std::this_thread::get_id() == caller_;
        // The text, like the SMS record below, is copied out of param here, so a notice can be
        // read later without relying on the memory behind that pointer.
        if (event == EventCallerId && param != 0) {
            notice.text = reinterpret_cast<const char *>(param);
        }
        if (event == EventSms && param != 0) {
            std::memcpy(&notice.sms, reinterpret_cast<const SmsRecord *>(param), sizeof notice.sms);
        }
        std::lock_guard lock(mutex_);
        // Tested under the mutex that closed() takes, so a notification falls clearly on one side
        // of the close. A late one is counted and still kept in the list.
        if (closed_) ++afterClose_;
        notices_.push_back(std::move(notice));
        changed_.notify_all();
    }

    const std::thread::id caller_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
    bool closed_ = false;
    int afterClose_ = 0;
};

std::string quoted(const std::string &text) {
    return "\"" + sim::printable(text) + "\"";
}

// Runs exports one at a time, each in an epoch of its own on the phone.
class Exports {
  public:
    Exports(sim::RandomPhone &phone, CellHandle cell, Recorder &recorder, SessionResult &result,
            const SessionOptions &options)
        : phone_(phone), cell_(cell), recorder_(recorder), result_(result), options_(options) {}

    // Copied into each record by run(); the verdict uses it to tell probes from the plan's steps.
    bool probing = false;

    void step(const Step &step) {
        switch (step.kind) {
            case ExportKind::Command:
                command(step.command, step.timeoutMs);
                break;
            case ExportKind::Status:
                status();
                break;
            case ExportKind::Dial:
                dial(step.number, step.resultWait);
                break;
            case ExportKind::HangUp:
                hangUp(0);
                break;
            case ExportKind::Mute:
                run(ExportKind::Mute, "CellMute(" + std::to_string(step.value) + ")",
                    "AT+CMUT=" + std::to_string(step.value),
                    [&](ExportRecord &r) { r.returned = CellMute(cell_, step.value); });
                break;
            case ExportKind::Volume:
                run(ExportKind::Volume, "CellSpVolume(" + std::to_string(step.value) + ")",
                    "AT+CLVL=" + std::to_string(step.value), [&](ExportRecord &r) {
                        r.returned = CellSpVolume(cell_, static_cast<uint32_t>(step.value));
                    });
                break;
            case ExportKind::ReadSms:
                run(ExportKind::ReadSms, "CellReadSms(0, " + std::to_string(step.value) + ")",
                    "AT+CMGR=" + std::to_string(step.value), [&](ExportRecord &r) {
                        r.returned = CellReadSms(cell_, 0, step.value, &r.sms);
                    });
                break;
            case ExportKind::SmsMemory:
                run(ExportKind::SmsMemory, "CellSmsMemory(0)", "AT+CPMS=\"SM\"",
                    [&](ExportRecord &r) { r.returned = CellSmsMemory(cell_, 0, &r.storage); });
                break;
        }
        // The pause comes after run() has ended the epoch, so it adds nothing to the export's
        // measured time.
        if (step.pauseAfter.count() > 0) std::this_thread::sleep_for(step.pauseAfter);
    }

    const ExportRecord &command(const std::string &command, int32_t timeoutMs) {
        return run(ExportKind::Command,
                   "CellCommand(" + quoted(command) + ", " + std::to_string(timeoutMs) + " ms)",
                   command, [&](ExportRecord &r) {
                       char answer[1024] = {};
                       r.returned =
                           CellCommand(cell_, command.c_str(), answer, sizeof answer, timeoutMs);
                       // Stamped before the answer is copied, so the record's time covers the call
                       // alone.
                       r.end = Clock::now();
                       r.answer = answer;
                   });
    }

    const ExportRecord &status() {
        return run(ExportKind::Status, "CellPhoneStatus", "", [&](ExportRecord &r) {
            r.status.size = sizeof r.status;
            r.returned = CellPhoneStatus(cell_, &r.status);
        });
    }

    void dial(const std::string &number, milliseconds resultWait) {
        const std::string line = "ATD" + number + ";";
        const ExportRecord &dialled =
            run(ExportKind::Dial, "CellDial(" + quoted(number) + ")", line, [&](ExportRecord &r) {
                r.returned = CellDial(cell_, number.c_str());
                // Setting the end here keeps the wait for the line out of the dial's duration,
                // while the epoch stays open until run() calls endExport.
                r.end = Clock::now();
                // The dial returns as soon as it is written: the line is this export's.
                if (r.returned == 1) phone_.waitForLine(line, kDialLineWait);
            });
        // Copied out because dialled refers into result_.exports, and the hang-up below appends to
        // that vector, which may move its elements.
        const int id = dialled.id;
        const Clock::time_point start = dialled.start;
        // Waits for a result since the dial's start, not its end, because one may arrive before
        // CellDial has returned. The hang-up follows in either case, so a timeout here is no
        // failure.
        if (dialled.returned == 1) recorder_.waitForCallResult(start, resultWait);
        hangUp(id);
    }

    void hangUp(int dialStep) {
        run(ExportKind::HangUp, "CellHup", "AT+CHUP", [&](ExportRecord &r) {
            r.dialStep = dialStep;
            r.returned = CellHup(cell_);
        });
    }

    // One export in an epoch of its own. The body sets the result and, when it waits for
    // something after the call, the end.
    template <typename Body>
    const ExportRecord &run(ExportKind kind, std::string call, std::string command, Body body) {
        // The id is the record's place in result_.exports plus one, which holds because a record
        // is appended before the next run() begins; a nested run() would give the same id twice.
        // The returned reference is good only until the next export is appended.
        ExportRecord record;
        record.id = static_cast<int>(result_.exports.size()) + 1;
        record.kind = kind;
        record.call = std::move(call);
        record.command = std::move(command);
        record.probe = probing;
        if (options_.doing) options_.doing(record.call);
        phone_.beginExport(record.id);
        record.start = Clock::now();
        body(record);
        if (record.end == Clock::time_point{}) record.end = Clock::now();
        phone_.endExport();
        result_.exports.push_back(std::move(record));
        return result_.exports.back();
    }

  private:
    sim::RandomPhone &phone_;
    CellHandle cell_;
    Recorder &recorder_;
    SessionResult &result_;
    const SessionOptions &options_;
};

// Sends one probe after another until one gets its own answer or the limit passes. The limit is
// looked at between probes, so the last one may end after it.
void probeUntilInStep(Exports &exports, SessionResult &result, const SessionOptions &options) {
    exports.probing = true;
    const Clock::time_point giveUp = result.calmFrom + options.probeLimit;
    int probe = 0;
    while (Clock::now() < giveUp) {
        // Each probe has a number of its own, 10001, 10002 and so on, so a late answer to one
        // probe cannot pass for the answer to the next.
        const std::string command = "AT+CPBR=" + std::to_string(10000 + ++probe);
        const ExportRecord &record = exports.command(command, kProbeTimeoutMs);
        // A return of 1 is not enough: out of step, the call may succeed with the answer to an
        // earlier command.
        if (record.returned == 1 && namesCommand(record.answer, command)) {
            result.backInStep =
                std::chrono::duration_cast<milliseconds>(record.end - result.calmFrom);
            break;
        }
        std::this_thread::sleep_for(kProbePause);
    }
    if (!result.backInStep) return;
    // In step with a prompt phone, every command succeeds with its own answer.
    for (int i = 0; i < options.probesInStep; ++i) {
        // Alternates the two kinds, starting with a command: three probes give command, status,
        // command.
        if (i % 2 == 1) {
            exports.status();
        } else {
            exports.command("AT+CPBR=" + std::to_string(10000 + ++probe), kProbeTimeoutMs);
        }
    }
}

}  // namespace

// Reads an answer line by line and keeps the quoted command of each token line. In +CPBR:
// "AT+CPBR=10001",17 open is 5 and close is 21, so the serial is 17 and the command is the 13
// characters from position 8. Lines of another form are skipped without ending the scan.
std::vector<std::string> namedCommands(const std::string &answer) {
    std::vector<std::string> named;
    size_t at = 0;
    while (at < answer.size()) {
        size_t end = answer.find_first_of("\r\n", at);
        if (end == std::string::npos) end = answer.size();
        const std::string_view line(answer.data() + at, end - at);
        // After "\r\n" the next pass sees an empty line, which the search for the quotes then
        // skips.
        at = end + 1;
        // <name>: "<command line>",<serial>
        const size_t open = line.find(": \"");
        const size_t close = line.rfind("\",");
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
            continue;
        }
        const std::string_view serial = line.substr(close + 2);
        if (serial.empty() || serial.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        // Only a command line, not another quoted text with a number after it (+CLIP).
        const std::string_view command = line.substr(open + 3, close - open - 3);
        if (command.size() < 2 || (command[0] != 'A' && command[0] != 'a') ||
            (command[1] != 'T' && command[1] != 't')) {
            continue;
        }
        named.emplace_back(command);
    }
    return named;
}

bool namesCommand(const std::string &answer, const std::string &command) {
    for (const std::string &named : namedCommands(answer)) {
        if (named == command) return true;
    }
    return false;
}

SessionResult runSession(const SessionOptions &options) {
    SessionResult result;
    result.seed = options.phone.seed;
    sim::RandomPhone phone(options.phone);
    result.profile = phone.profile();
    result.phoneStarted = phone.started();
    Recorder recorder(std::this_thread::get_id());

    if (options.doing) options.doing("InitializeCell");
    result.opening = Clock::now();
    CellHandle cell =
        InitializeCell(phone.devicePath().c_str(),
                       options.trafficLog.empty() ? nullptr : options.trafficLog.c_str(),
                       &Recorder::Callback, &recorder);
    result.openedAt = Clock::now();
    if (cell != nullptr) {
        result.opened = true;
        // Faults begin only once the context is open, so a failed InitializeCell cannot be put
        // down to them.
        phone.beginFaults();
        Exports exports(phone, cell, recorder, result, options);
        for (const Step &step : drawPlan(options.phone.seed, options.exports)) {
            // Checked between steps; an export already under way runs to its end.
            if (options.budget && Clock::now() - result.openedAt > *options.budget) break;
            exports.step(step);
        }
        // The phone hangs on a command, then answers promptly again: from then on the
        // context is to be back in step within the bound.
        phone.stall();
        const Step stalled = drawStall(options.phone.seed, options.exports);
        exports.command(stalled.command, stalled.timeoutMs);
        // Everything later is measured from this moment, so the probes wait until it has come.
        result.calmFrom = phone.calm();
        std::this_thread::sleep_until(result.calmFrom);
        probeUntilInStep(exports, result, options);

        if (options.doing) options.doing("InvalidateCell");
        const Clock::time_point closing = Clock::now();
        InvalidateCell(cell);
        result.closedAt = Clock::now();
        result.closeTook = std::chrono::duration_cast<milliseconds>(result.closedAt - closing);
        // Called after InvalidateCell has returned, so notifications raised while it was closing,
        // such as a cancelled call, are not counted as late.
        recorder.closed();
    }
    if (options.doing) options.doing("");
    result.notices = recorder.notices();
    result.noticesAfterClose = recorder.afterClose();
    result.lines = phone.lines();
    result.messages = phone.messages();
    result.callerNumbers = phone.callerNumbers();
    result.transcript = phone.transcript();
    return result;
}

}  // namespace tarvo::check
