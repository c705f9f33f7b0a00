/*
 * Judges a finished session by comparing what the driver reported with what the phone's ledger
 * says it sent, and when. judge() passes each export to the check for its kind, then looks at
 * dials, notifications and the return to step across the whole session. The checks share one
 * Verdict through Judge::wrong, which adds a finding and its count together. Outside the final
 * probes, an export that failed is no finding: what is judged is a claimed success without
 * evidence. The figures start as those of one session, so that Figures::add can sum them over a
 * run.
 */
#include "verdict.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tarvo::check {
namespace {

using sim::Fate;
using sim::LineRecord;

// One bit for each of the eleven fields that status() checks, 2047 in all. inStep() compares
// status.known with it for equality, so a new field has to be added in both places.
constexpr uint32_t kAllFields = (1u << 11) - 1;

// Times in findings count from the phone's start, cut to whole milliseconds, so they can be set
// beside one another.
std::string since(const SessionResult &session, Clock::time_point at) {
    return "+" +
           std::to_string(
               std::chrono::duration_cast<milliseconds>(at - session.phoneStarted).count()) +
           " ms";
}

// The export's own line for `command`: the last such line that came while the export ran.
// The monitor may write the same command (a storage selection, a hang-up) before the export
// gets the lock, which the export's own follows, or right after the export returned, before
// the session marks its end: a line that came after the call returned is not its own.
const LineRecord *ownLine(const SessionResult &session, const ExportRecord &record,
                          const std::string &command) {
    // Searched from the newest line back, so when the monitor's copy and the export's both fall in
    // the epoch, the later one is taken.
    for (auto line = session.lines.rbegin(); line != session.lines.rend(); ++line) {
        if (line->epoch == record.id && line->command == command && line->received <= record.end) {
            return &*line;
        }
    }
    return nullptr;
}

// Any line with this command (commands that carry an export's number are unique).
const LineRecord *lineOf(const SessionResult &session, const std::string &command) {
    // Unlike ownLine, this looks at neither epoch nor time, so it also finds a line that reached
    // the phone after the call had returned.
    for (auto line = session.lines.rbegin(); line != session.lines.rend(); ++line) {
        if (line->command == command) return &*line;
    }
    return nullptr;
}

// The phone had sent the line's answer, ending in its final result, before `end`.
bool answeredBefore(const LineRecord *line, Clock::time_point end) {
    // Accepts a null line, which counts as unanswered, so callers can pass on a failed search
    // directly. An answer written exactly at the end is in time.
    return line != nullptr && line->fate == Fate::Answered && line->written &&
           *line->written <= end;
}

bool answeredOkBefore(const LineRecord *line, Clock::time_point end) {
    return answeredBefore(line, end) && line->final == "OK";
}

// What the phone did with an export's own line, as seen from the export's end.
std::string fateOf(const SessionResult &session, const LineRecord *line, Clock::time_point end,
                   const char *endName = "the call had returned") {
    // The text ends up in findings, so each outcome needs its own wording, from a line that was
    // not found to an answer that came in time.
    if (line == nullptr) return "never reached the phone";
    const std::string name = "its " +
                             sim::printable(line->command.empty() ? line->line : line->command) +
                             " (#" + std::to_string(line->serial) + ")";
    switch (line->fate) {
        case Fate::Dropped:
            return name + " was dropped by the phone: an ESC started it";
        case Fate::Ignored:
            return name + " was never answered";
        case Fate::NoCommand:
            return name + " was no command";
        case Fate::Answered:
            break;
    }
    if (!line->written || *line->written > end) {
        // An answer not yet written has only its due time to show. If the call ended at +900 ms
        // and the answer is due at +1200 ms, the text names both.
        const auto due = line->written ? *line->written : line->due;
        return name + " was answered " + line->final + " only at " + since(session, due) +
               ", after " + endName + " at " + since(session, end);
    }
    return name + " was answered " + line->final + " at " + since(session, *line->written);
}

// Whose answer a value is, if any line's.
std::string whose(const SessionResult &session, const std::string &value) {
    if (value.empty()) return "";
    // Takes the first line with this value, so where two lines had equal answers the earlier is
    // named. The export is added only for a line with an epoch above 0.
    for (const LineRecord &line : session.lines) {
        if (line.value == value) {
            return " (the answer to " + line.command + " #" + std::to_string(line.serial) +
                   (line.epoch > 0 ? " of export " + std::to_string(line.epoch) : "") + ")";
        }
    }
    return " (no answer the phone gave)";
}

std::string text(const char *field, size_t size) {
    // strnlen stops at the field's size, so a field filled to the last byte without a terminator
    // is not read beyond its end.
    return std::string(field, ::strnlen(field, size));
}

// Holds references to the session and the verdict, so both must outlive it. The session is only
// read.
struct Judge {
    const SessionResult &session;
    Verdict &verdict;

    // at: when it shows; an export's start when not given.
    void wrong(Wrong kind, const ExportRecord *record, std::string what,
               std::optional<Clock::time_point> at = std::nullopt) {
        Finding finding;
        finding.kind = kind;
        finding.exportId = record ? record->id : 0;
        // A time that was passed in wins, then the export's start, then the phone's start. judge()
        // sorts the findings by it.
        finding.at = at ? *at : record ? record->start : session.phoneStarted;
        finding.text = record ? "export " + std::to_string(record->id) + " " + record->call + " (" +
                                    since(session, record->start) + " to " +
                                    since(session, record->end) + "): " + what
                              : what;
        verdict.findings.push_back(std::move(finding));
        // Raised with each finding, so the sum over kinds equals the number of findings.
        ++verdict.figures.wrong[static_cast<size_t>(kind)];
    }

    // The answer itself names the command it belongs to, so no timing is needed to judge it. If
    // AT+CPBR=7 returns a line naming AT+CPBR=6, that is a finding; so is an answer naming both,
    // or none.
    void command(const ExportRecord &record) {
        if (record.returned != 1) return;
        // Used only to explain a finding; it has no part in the decision.
        const LineRecord *own = lineOf(session, record.command);
        const std::vector<std::string> named = namedCommands(record.answer);
        const bool mine = std::find(named.begin(), named.end(), record.command) != named.end();
        const auto other = std::find_if(named.begin(), named.end(),
                                        [&](const std::string &n) { return n != record.command; });
        if (!mine || other != named.end()) {
            wrong(Wrong::Answer, &record,
                  "returned 1 with the answer \"" + sim::printable(record.answer) + "\"" +
                      (other != named.end() ? ", which is " + *other + "'s" : "") + "; " +
                      fateOf(session, own, record.end));
        }
    }

    // Mute, volume and hang-up return no data to compare, so a success needs an OK to the export's
    // own line, written before the call returned.
    void acknowledged(const ExportRecord &record) {
        if (record.returned != 1) return;
        const LineRecord *own = ownLine(session, record, record.command);
        if (!answeredOkBefore(own, record.end)) {
            wrong(Wrong::Acknowledged, &record,
                  "returned 1 without its own OK: " + fateOf(session, own, record.end));
        }
    }

    void readSms(const ExportRecord &record) {
        if (record.returned != 1) return;
        const LineRecord *own = ownLine(session, record, record.command);
        // Number and text are joined by a space because the phone's value for such a line is
        // compared in that form.
        const std::string got = text(record.sms.number, sizeof record.sms.number) + " " +
                                text(record.sms.text, sizeof record.sms.text);
        // The null line is caught by the first test, so own is not touched by the second.
        if (!answeredOkBefore(own, record.end) || own->value != got) {
            wrong(Wrong::SmsRead, &record,
                  "returned 1 with the message \"" + sim::printable(got) + "\"" +
                      whose(session, got) + "; " + fateOf(session, own, record.end) +
                      (own && !own->value.empty() ? " with \"" + own->value + "\"" : ""));
        }
    }

    void smsMemory(const ExportRecord &record) {
        if (record.returned != 1) return;
        const LineRecord *own = ownLine(session, record, record.command);
        const std::string got =
            std::to_string(record.storage.used) + "," + std::to_string(record.storage.total);
        bool right = false;
        // An answer must have come in time either way. After OK the counts must match, for
        // instance "3,20"; after any other final result only "0,0" is right.
        if (answeredBefore(own, record.end)) {
            // A refusal gives 1 with counts 0.
            right = own->final == "OK" ? own->value == got : got == "0,0";
        }
        if (!right) {
            wrong(Wrong::StorageCounts, &record,
                  "returned 1 with the counts " + got + "; " + fateOf(session, own, record.end) +
                      (own && !own->value.empty() ? " with " + own->value : ""));
        }
    }

    void status(const ExportRecord &record) {
        if (record.returned != 1) return;
        const PhoneStatus &s = record.status;
        struct Field {
            PhoneStatusField field;
            const char *name;
            const char *command;
            std::string value;  // as the driver gave it
            int part;           // of the phone's value: -1 the whole, 0 or 1 one of a pair
        };
        // Ties each field to the command that fetches it. Signal and bit error rate share AT+CSQ:
        // with the value "17,3", part 0 is "17" and part 1 is "3". The battery's two numbers are
        // joined and compared whole.
        const Field fields[] = {
            {StatusFieldManufacturer, "manufacturer", "AT+CGMI",
             text(s.manufacturer, sizeof s.manufacturer), -1},
            {StatusFieldModel, "model", "AT+CGMM", text(s.model, sizeof s.model), -1},
            {StatusFieldRevision, "revision", "AT+CGMR", text(s.revision, sizeof s.revision), -1},
            {StatusFieldImei, "IMEI", "AT+CGSN", text(s.imei, sizeof s.imei), -1},
            {StatusFieldImsi, "IMSI", "AT+CIMI", text(s.imsi, sizeof s.imsi), -1},
            {StatusFieldOwnNumber, "own number", "AT+CNUM", text(s.ownNumber, sizeof s.ownNumber),
             -1},
            {StatusFieldSignal, "signal", "AT+CSQ", std::to_string(s.rssi), 0},
            {StatusFieldBitErrorRate, "bit error rate", "AT+CSQ", std::to_string(s.bitErrorRate),
             1},
            {StatusFieldRegistration, "registration", "AT+CREG?", std::to_string(s.registration),
             -1},
            {StatusFieldOperator, "operator", "AT+COPS?",
             text(s.operatorName, sizeof s.operatorName), -1},
            {StatusFieldBattery, "battery", "AT+CBC",
             std::to_string(s.batteryCharging) + "," + std::to_string(s.batteryLevel), -1},
        };
        for (const Field &field : fields) {
            // A field the driver leaves unknown is counted but is not wrong here; only inStep()
            // demands them all.
            if ((s.known & (1u << field.field)) == 0) {
                ++verdict.figures.fieldsUnknown;
                continue;
            }
            const LineRecord *own = ownLine(session, record, field.command);
            // Stays empty unless the export's own line had its OK in time. The test below refuses
            // an empty value, so a field marked known without such an answer is a finding even
            // when it is empty itself.
            std::string expected;
            if (answeredOkBefore(own, record.end)) {
                expected = own->value;
                if (field.part >= 0) {
                    // Without a comma both parts give the whole value, since npos + 1 wraps to 0.
                    const size_t comma = expected.find(',');
                    expected =
                        field.part == 0 ? expected.substr(0, comma) : expected.substr(comma + 1);
                }
            }
            // The operator's name counts only together with format 0; the right name with another
            // format is still wrong.
            const bool formatRight = field.field != StatusFieldOperator || s.operatorFormat == 0;
            if (!expected.empty() && field.value == expected && formatRight) {
                ++verdict.figures.fieldsOwn;
                continue;
            }
            // The ledger keeps the pair as one value, so whose() has to be given both numbers to
            // find the line they came from.
            std::string value = field.value;
            if (field.field == StatusFieldSignal || field.field == StatusFieldBitErrorRate) {
                value = std::to_string(s.rssi) + "," + std::to_string(s.bitErrorRate);
            }
            // Dated by the arrival of the field's own line where there is one, so several wrong
            // fields of one status call sort in the order of their commands.
            wrong(Wrong::StatusField, &record,
                  std::string(field.name) + " is \"" + sim::printable(field.value) + "\"" +
                      whose(session, value) + "; " + fateOf(session, own, record.end) +
                      (own && !own->value.empty() ? " with \"" + own->value + "\"" : ""),
                  own ? own->received : record.start);
        }
    }

    // Maps the phone's final result to the call result the driver should report for it. Whatever
    // is not listed, such as ERROR, becomes CallError.
    static int32_t resultOf(const std::string &final) {
        if (final == "OK") return CallSuccess;
        if (final == "BUSY") return CallBusy;
        if (final == "NO CARRIER") return CallRemoteCancelled;
        if (final == "NO ANSWER") return CallNoAnswer;
        if (final == "NO DIALTONE" || final == "NO DIAL TONE") return CallServiceError;
        return CallError;
    }

    static std::string resultName(intptr_t result) {
        // Indexed by the result's number, so the order here must follow the values of the call
        // results. A number outside 0 to 6 is printed as it is.
        static const char *const kNames[] = {
            "CallSuccess",      "CallCancelled",       "CallError",   "CallBusy",
            "CallServiceError", "CallRemoteCancelled", "CallNoAnswer"};
        if (result >= 0 && result < 7) return kNames[result];
        return "result " + std::to_string(result);
    }

    // A dial and its hang-up: the first result the dial's own (or the hang-up's cancel), after
    // CallSuccess at most the call's end, nothing else.
    void dials() {
        std::vector<const Notice *> results;
        for (const Notice &notice : session.notices) {
            if (notice.event == EventCallResult) results.push_back(&notice);
        }
        std::vector<const ExportRecord *> dialled;
        for (const ExportRecord &record : session.exports) {
            if (record.kind == ExportKind::Dial) dialled.push_back(&record);
        }
        // One cursor runs through all results here and in the loop over dials, so each result is
        // assigned once. Those before the first dial, or all of them when nothing was dialled,
        // belong to no dial.
        size_t next = 0;
        for (; next < results.size() && (dialled.empty() || results[next]->at < dialled[0]->start);
             ++next) {
            wrong(Wrong::DialResult, nullptr,
                  "a call result " + resultName(results[next]->param) + " at " +
                      since(session, results[next]->at) + " before any dial",
                  results[next]->at);
        }
        for (size_t d = 0; d < dialled.size(); ++d) {
            const ExportRecord &dial = *dialled[d];
            // A dial owns the results from its start up to the next dial's start. With dials at
            // +1000 and +9000 ms, a result at +8500 belongs to the first and one at exactly +9000
            // to the second. The last dial's window has no end.
            const Clock::time_point until =
                d + 1 < dialled.size() ? dialled[d + 1]->start : Clock::time_point::max();
            std::vector<const Notice *> mine;
            for (; next < results.size() && results[next]->at < until; ++next) {
                mine.push_back(results[next]);
            }
            const ExportRecord *hangUp = nullptr;
            // Export ids begin at 1 and a hang-up of its own in the plan carries dialStep 0, so
            // such a hang-up is not matched to a dial.
            for (const ExportRecord &record : session.exports) {
                if (record.kind == ExportKind::HangUp && record.dialStep == dial.id)
                    hangUp = &record;
            }
            // A cancel is accepted only when it was raised on the session's own thread while this
            // dial's CellHup was running; one from another thread or another moment needs a
            // different explanation.
            auto cancelledByHangUp = [&](const Notice *notice) {
                return notice->param == CallCancelled && notice->onCaller && hangUp != nullptr &&
                       notice->at >= hangUp->start && notice->at <= hangUp->end;
            };
            // A dial that failed must stay silent, so here each result is a finding of its own.
            if (dial.returned != 1) {
                for (const Notice *notice : mine) {
                    wrong(Wrong::DialResult, &dial,
                          "returned 0, yet " + resultName(notice->param) + " came at " +
                              since(session, notice->at),
                          notice->at);
                }
                continue;
            }
            // lineOf and not ownLine, because a dial returns once its line is written and the
            // phone may receive it only after the recorded end.
            const LineRecord *own = lineOf(session, dial.command);
            if (mine.empty()) {
                wrong(Wrong::DialResult, &dial,
                      "no result, not even the hang-up's CallCancelled; " +
                          fateOf(session, own, dial.end));
                continue;
            }
            // One finding a dial, however many of its results are wrong.
            const Notice *first = mine.front();
            // The phone must have sent its final result no later than the report, and the two must
            // agree. BUSY written at +3000 ms explains CallBusy at +3010 ms, but neither
            // CallNoAnswer then nor CallBusy at +2990 ms.
            const bool phoneGaveIt = own != nullptr && own->fate == Fate::Answered &&
                                     own->written && *own->written <= first->at &&
                                     resultOf(own->final) == first->param;
            std::string problem;
            if (!phoneGaveIt && !cancelledByHangUp(first)) {
                problem = "reported " + resultName(first->param) + " at " +
                          since(session, first->at) + "; " +
                          fateOf(session, own, first->at, "the result was reported");
            }
            // After CallSuccess, one second result may tell of the call's end: CallRemoteCancelled
            // or this hang-up's cancel. A third is wrong even then, and after a first result such
            // as CallBusy so is any second.
            for (size_t i = 1; i < mine.size(); ++i) {
                const bool callEnds =
                    i == 1 && first->param == CallSuccess &&
                    (mine[i]->param == CallRemoteCancelled || cancelledByHangUp(mine[i]));
                if (!callEnds) {
                    problem += (problem.empty() ? "" : "; then ") +
                               std::string("a further result ") + resultName(mine[i]->param) +
                               " at " + since(session, mine[i]->at) + " after " +
                               resultName(first->param);
                }
            }
            if (!problem.empty()) wrong(Wrong::DialResult, &dial, problem, first->at);
        }
    }

    void messages() {
        // Counts the reports of each message by its id; only those that pass the checks below get
        // in.
        std::map<int, int> reported;
        for (const sim::StoredMessage &message : session.messages) {
            if (message.announced) ++verdict.figures.messagesAnnounced;
        }
        for (const Notice &notice : session.notices) {
            if (notice.event == EventCallerId) {
                const auto &numbers = session.callerNumbers;
                if (std::find(numbers.begin(), numbers.end(), notice.text) == numbers.end()) {
                    wrong(Wrong::CallerNumber, nullptr,
                          "caller number \"" + sim::printable(notice.text) + "\" at " +
                              since(session, notice.at) + " is none the phone gave",
                          notice.at);
                }
            }
            if (notice.event == EventLineLost) {
                wrong(Wrong::Context, nullptr, "the line was lost at " + since(session, notice.at),
                      notice.at);
            }
            if (notice.event != EventSms) continue;
            const std::string number = text(notice.sms.number, sizeof notice.sms.number);
            const std::string body = text(notice.sms.text, sizeof notice.sms.text);
            // A message is recognised by number and text together, as the notification is compared
            // with nothing else that would name it; the first match is taken.
            auto held = std::find_if(
                session.messages.begin(), session.messages.end(),
                [&](const sim::StoredMessage &m) { return m.number == number && m.text == body; });
            if (held == session.messages.end() || notice.sms.type != 0) {
                wrong(Wrong::Message, nullptr,
                      "message from \"" + sim::printable(number) + "\" \"" + sim::printable(body) +
                          "\" at " + since(session, notice.at) + " is none the phone holds",
                      notice.at);
                continue;
            }
            // The monitor reads what was announced: a message reported before its
            // announcement went out, or one never announced, is another location's text.
            if (!held->announced || *held->announced > notice.at) {
                wrong(Wrong::Message, nullptr,
                      "message " + std::to_string(held->id) + " (SM " +
                          std::to_string(held->index) + ") reported at " +
                          since(session, notice.at) + ", though " +
                          (held->announced ? "announced only at " + since(session, *held->announced)
                                           : "never announced"),
                      notice.at);
                continue;
            }
            // Equal to 2 and not above 1, so a message reported three times still gives one
            // finding.
            if (++reported[held->id] == 2) {
                wrong(Wrong::Message, nullptr,
                      "message " + std::to_string(held->id) + " (SM " +
                          std::to_string(held->index) + ") reported again at " +
                          since(session, notice.at),
                      notice.at);
            }
        }
        // The map's size is the number of different messages, so repeats do not raise it.
        verdict.figures.messagesReported = static_cast<int>(reported.size());
    }

    // Checks that the context recovered, that it did so within the bound, and that every probe
    // after that succeeded.
    void inStep(milliseconds bound) {
        Figures &figures = verdict.figures;
        if (!session.backInStep) {
            ++figures.neverInStep;
            wrong(Wrong::NotInStep, nullptr,
                  "no command had its own answer from " + since(session, session.calmFrom) +
                      ", when the phone answered promptly again, to the end of the probes",
                  session.calmFrom);
            return;
        }
        ++figures.backInStepCount;
        figures.backInStep.push_back(*session.backInStep);
        // A late return is still a return: it is in backInStepCount and overBound alike, and the
        // later probes are judged too. With a bound of 8000 ms, 8000 passes and 8001 does not.
        if (*session.backInStep > bound) {
            ++figures.overBound;
            wrong(Wrong::NotInStep, nullptr,
                  "back in step only " + std::to_string(session.backInStep->count()) +
                      " ms after the phone answered promptly again (" +
                      since(session, session.calmFrom) + "); the bound is " +
                      std::to_string(bound.count()) + " ms",
                  session.calmFrom);
        }
        // backInStep was cut to whole milliseconds, so this moment is not later than the end of
        // the first good probe, and the probes run after it all pass the test on their start.
        const Clock::time_point inStepAt = session.calmFrom + *session.backInStep;
        for (const ExportRecord &record : session.exports) {
            if (!record.probe || record.start < inStepAt) continue;
            const bool whole =
                record.kind != ExportKind::Status || record.status.known == kAllFields;
            // Here a failure does count, since a prompt phone leaves no excuse for it. A status
            // call must also have filled all its fields.
            if (record.returned != 1 || !whole) {
                wrong(Wrong::NotInStep, &record,
                      record.returned != 1
                          ? "failed with the dialogue in step and a prompt phone"
                          : "left fields unknown with the dialogue in step and a prompt phone");
            }
        }
    }
};

}  // namespace

const char *wrongName(Wrong kind) {
    switch (kind) {
        case Wrong::Answer:
            return "raw answers";
        case Wrong::StatusField:
            return "status fields";
        case Wrong::DialResult:
            return "dial results";
        case Wrong::Acknowledged:
            return "mute, level, hang-up";
        case Wrong::SmsRead:
            return "message reads";
        case Wrong::StorageCounts:
            return "storage counts";
        case Wrong::Message:
            return "messages reported";
        case Wrong::CallerNumber:
            return "caller numbers";
        case Wrong::NotInStep:
            return "not back in step";
        case Wrong::Context:
            return "context";
    }
    return "?";
}

// Adds counts, joins the lists of recovery times and keeps the larger of each longest time. The
// lists stay whole, so the spread over all sessions can still be worked out.
void Figures::add(const Figures &other) {
    sessions += other.sessions;
    sessionsWrong += other.sessionsWrong;
    sessionsOpened += other.sessionsOpened;
    for (size_t i = 0; i < exports.size(); ++i) {
        exports[i] += other.exports[i];
        succeeded[i] += other.succeeded[i];
        failed[i] += other.failed[i];
    }
    for (size_t i = 0; i < wrong.size(); ++i) wrong[i] += other.wrong[i];
    fieldsOwn += other.fieldsOwn;
    fieldsUnknown += other.fieldsUnknown;
    messagesAnnounced += other.messagesAnnounced;
    messagesReported += other.messagesReported;
    phoneLines += other.phoneLines;
    linesIgnored += other.linesIgnored;
    linesDropped += other.linesDropped;
    secondCodes += other.secondCodes;
    backInStepCount += other.backInStepCount;
    neverInStep += other.neverInStep;
    overBound += other.overBound;
    backInStep.insert(backInStep.end(), other.backInStep.begin(), other.backInStep.end());
    longestExport = std::max(longestExport, other.longestExport);
    // The seed has to move together with the time it belongs to; on a tie the earlier session
    // stays.
    if (other.longestSession > longestSession) {
        longestSession = other.longestSession;
        longestSessionSeed = other.longestSessionSeed;
    }
    longestClose = std::max(longestClose, other.longestClose);
}

int Figures::exportsTotal() const {
    int total = 0;
    for (int n : exports) total += n;
    return total;
}

// Counts findings, so one session or even one export can add several.
int Figures::wrongTotal() const {
    int total = 0;
    for (int n : wrong) total += n;
    return total;
}

// Fills the figures and findings of one session. The bound is used only for the return to step.
Verdict judge(const SessionResult &session, milliseconds stepBound) {
    Verdict verdict;
    Figures &figures = verdict.figures;
    figures.sessions = 1;
    Judge judge{session, verdict};
    // Without a context there are no exports, and closedAt was not set, so the durations further
    // down would have no meaning.
    if (!session.opened) {
        judge.wrong(Wrong::Context, nullptr, "InitializeCell gave no context on a sane phone");
        figures.sessionsWrong = 1;
        return verdict;
    }
    figures.sessionsOpened = 1;
    for (const ExportRecord &record : session.exports) {
        const auto kind = static_cast<size_t>(record.kind);
        ++figures.exports[kind];
        // Picks one of the two arrays by the result and raises its entry for this kind, so
        // succeeded and failed together give exports.
        ++(record.returned == 1 ? figures.succeeded : figures.failed)[kind];
        figures.longestExport =
            std::max(figures.longestExport,
                     std::chrono::duration_cast<milliseconds>(record.end - record.start));
        switch (record.kind) {
            case ExportKind::Command:
                judge.command(record);
                break;
            case ExportKind::Status:
                judge.status(record);
                break;
            case ExportKind::Mute:
            case ExportKind::Volume:
            case ExportKind::HangUp:
                judge.acknowledged(record);
                break;
            case ExportKind::ReadSms:
                judge.readSms(record);
                break;
            case ExportKind::SmsMemory:
                judge.smsMemory(record);
                break;
            case ExportKind::Dial:
                break;  // with its results, below
        }
    }
    judge.dials();
    judge.messages();
    judge.inStep(stepBound);
    if (session.noticesAfterClose > 0) {
        judge.wrong(Wrong::Context, nullptr,
                    std::to_string(session.noticesAfterClose) +
                        " notifications after InvalidateCell returned");
    }
    figures.longestClose = session.closeTook;
    // Runs from the phone's start to the close, so opening the context, the pauses and the probes
    // are all in it.
    figures.longestSession =
        std::chrono::duration_cast<milliseconds>(session.closedAt - session.phoneStarted);
    figures.longestSessionSeed = session.seed;
    for (const LineRecord &line : session.lines) {
        ++figures.phoneLines;
        // The comparison adds 1 or 0.
        figures.linesIgnored += line.fate == Fate::Ignored;
        figures.linesDropped += line.fate == Fate::Dropped;
        figures.secondCodes += line.secondCode;
    }
    // Stays at 1 however many findings there are: it counts sessions.
    figures.sessionsWrong = verdict.findings.empty() ? 0 : 1;
    // The checks ran kind by kind, so the findings are put in order of time for the reader. The
    // order of two with the same time is not fixed.
    std::sort(verdict.findings.begin(), verdict.findings.end(),
              [](const Finding &a, const Finding &b) { return a.at < b.at; });
    return verdict;
}

}  // namespace tarvo::check
