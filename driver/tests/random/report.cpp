/*
 * Turns session results and summed figures into the text a run prints. For a failure or a whole
 * transcript, entries() merges the phone's lines, the exports and the notifications of a session
 * into one list in order of time, and line() prints each entry with its time since the phone
 * started. formatFailure() cuts a window out of that list around a finding, while
 * formatTranscript() prints it whole. formatFigures() works from the totals alone and needs no
 * session.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarvo::check {
namespace {

// Findings whose transcript is printed; the rest are listed.
constexpr size_t kFindingsWithTranscript = 3;

struct Entry {
    Clock::time_point at;
    char mark;  // < to the phone, > from it, # the phone's note, E an export, N a notification
    std::string text;
};

// The names are indexed by the event's number, so their order must follow the numeric values of
// the events: 2 gives EventCallResult. A number outside 0 to 6 is printed as "Event?" instead of
// reading past the table.
const char *eventName(int32_t event) {
    static const char *const kNames[] = {"EventCallerId",   "EventRing", "EventCallResult",
                                         "EventCallStatus", "EventSms",  "EventLineLost",
                                         "EventLongSms"};
    return event >= 0 && event < 7 ? kNames[event] : "Event?";
}

std::vector<Entry> entries(const SessionResult &session) {
    std::vector<Entry> all;
    for (const sim::TranscriptEntry &entry : session.transcript) {
        all.push_back({entry.at, entry.direction, entry.text});
    }
    // A session whose context did not open shows no InitializeCell at all, only the phone's lines
    // and whatever else was recorded.
    if (session.opened) {
        all.push_back({session.opening, 'E', "InitializeCell"});
        all.push_back({session.openedAt, 'E', "InitializeCell returned"});
    }
    for (const ExportRecord &record : session.exports) {
        // Each export gives two entries, one at its start and one at its end, so that after
        // sorting the lines exchanged with the phone meanwhile stand between them.
        all.push_back({record.start, 'E',
                       "export " + std::to_string(record.id) + (record.probe ? " (probe) " : " ") +
                           record.call});
        std::string result =
            "export " + std::to_string(record.id) + " returned " + std::to_string(record.returned);
        // The answer is shown whatever the return value was. The other kinds show their data only
        // when the call returned 1.
        if (record.kind == ExportKind::Command) {
            result += " \"" + sim::printable(record.answer) + "\"";
        }
        if (record.kind == ExportKind::ReadSms && record.returned == 1) {
            // The length of the text is bounded by its array, so a message that fills the array
            // without a terminating zero is not read past its end.
            result += " \"" + std::string(record.sms.number) + " " +
                      sim::printable(std::string(
                          record.sms.text, ::strnlen(record.sms.text, sizeof record.sms.text))) +
                      "\"";
        }
        if (record.kind == ExportKind::Status && record.returned == 1) {
            const PhoneStatus &s = record.status;
            char fields[512];
            // The precisions limit the seven strings to 304 characters together, which leaves
            // enough of the 512 bytes for the numbers and the fixed text. A longer name is cut,
            // and the fields behind it still appear.
            std::snprintf(
                fields, sizeof fields,
                " known %03x: \"%.48s\" \"%.48s\" \"%.64s\" \"%.24s\" \"%.24s\" \"%.32s\" "
                "csq %d,%d creg %d \"%.64s\" cbc %d,%d",
                s.known, s.manufacturer, s.model, s.revision, s.imei, s.imsi, s.ownNumber, s.rssi,
                s.bitErrorRate, s.registration, s.operatorName, s.batteryCharging, s.batteryLevel);
            result += sim::printable(fields);
        }
        if (record.kind == ExportKind::SmsMemory && record.returned == 1) {
            result += " " + std::to_string(record.storage.used) + "," +
                      std::to_string(record.storage.total);
        }
        all.push_back({record.end, 'E', result});
    }
    for (const Notice &notice : session.notices) {
        std::string text =
            std::string(eventName(notice.event)) + " " + std::to_string(notice.param);
        // A caller's number arrives as text, so here it replaces the numeric parameter set above.
        if (notice.event == EventCallerId) text = "EventCallerId \"" + notice.text + "\"";
        if (notice.event == EventSms) {
            text = "EventSms \"" + std::string(notice.sms.number) + " " +
                   sim::printable(std::string(notice.sms.text,
                                              ::strnlen(notice.sms.text, sizeof notice.sms.text))) +
                   "\"";
        }
        if (notice.onCaller) text += " (on the caller's thread)";
        all.push_back({notice.at, 'N', text});
    }
    // formatFailure() searches this list by time and depends on the order. The sort is stable, so
    // entries with equal times stay as they were added: phone lines first, then the opening, the
    // exports and the notices, and an export's start before its own return.
    std::stable_sort(all.begin(), all.end(),
                     [](const Entry &a, const Entry &b) { return a.at < b.at; });
    return all;
}

std::string line(const SessionResult &session, const Entry &entry) {
    char stamp[32];
    // An entry from the phone 1234.56 ms after its start begins with "1234.6 <", the number padded
    // to nine places so that the columns line up.
    std::snprintf(
        stamp, sizeof stamp, "%9.1f %c ",
        std::chrono::duration<double, std::milli>(entry.at - session.phoneStarted).count(),
        entry.mark);
    return stamp + entry.text + "\n";
}

// Takes the values by copy, because it sorts them. Of ten values p = 0.5 picks index 5, the sixth
// smallest, and 0.95 picks index 9; p = 1.0 would give index 10 and is held to 9, the largest. The
// empty case must return first, since size() - 1 would wrap around.
std::string percentile(std::vector<milliseconds> values, double p) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return std::to_string(values[at].count()) + " ms";
}

}  // namespace

std::string formatFigures(const Figures &f, milliseconds stepBound, Clock::duration wallTime) {
    char text[4096];
    // snprintf returns the length the whole text needs, and that length is used to build the
    // string. It is valid only while the text fits the buffer, so keep the size in mind when
    // adding longer fields.
    int n = std::snprintf(
        text, sizeof text,
        "sessions: %d (%d opened), %d with wrong results, in %.1f s\n"
        "commands: %d exports, %d succeeded, %d failed or refused; the phone received %d lines "
        "(%d left unanswered, %d dropped after an ESC, %d refusals followed by a second code)\n",
        f.sessions, f.sessionsOpened, f.sessionsWrong,
        std::chrono::duration<double>(wallTime).count(), f.exportsTotal(),
        [&] {
            int s = 0;
            for (int v : f.succeeded) s += v;
            return s;
        }(),
        [&] {
            int s = 0;
            for (int v : f.failed) s += v;
            return s;
        }(),
        f.phoneLines, f.linesIgnored, f.linesDropped, f.secondCodes);
    std::string out(text, static_cast<size_t>(n));
    out += "  by export:";
    for (int k = 0; k < kExportKinds; ++k) {
        out += " " + std::string(exportName(static_cast<ExportKind>(k))) + " " +
               std::to_string(f.exports[static_cast<size_t>(k)]) + " (" +
               std::to_string(f.failed[static_cast<size_t>(k)]) + " failed)";
        // A comma after each kind but the last, which ends the line.
        out += k + 1 < kExportKinds ? "," : "\n";
    }
    out += "wrong results: " + std::to_string(f.wrongTotal());
    for (int k = 0; k < kWrongKinds; ++k) {
        // Kinds that did not occur are left out, so a run without findings prints just "wrong
        // results: 0".
        const int count = f.wrong[static_cast<size_t>(k)];
        if (count > 0)
            out +=
                ", " + std::string(wrongName(static_cast<Wrong>(k))) + " " + std::to_string(count);
    }
    out += "\n";
    // The buffer can be used again because the first part has already been copied into out. The
    // strings made by percentile() are temporaries that live until this call has returned, which
    // is long enough for their c_str().
    n = std::snprintf(text, sizeof text,
                      "status fields: %d own, %d unknown, %d wrong; messages: %d announced, %d "
                      "reported as held\n"
                      "back in step after the phone answered promptly: %d sessions, median %s, "
                      "95th percentile %s, longest %s; %d over the bound of %lld ms, %d never\n"
                      "longest export %lld ms, longest InvalidateCell %lld ms, longest session "
                      "%.1f s (seed %llu)\n",
                      f.fieldsOwn, f.fieldsUnknown,
                      f.wrong[static_cast<size_t>(Wrong::StatusField)], f.messagesAnnounced,
                      f.messagesReported, f.backInStepCount, percentile(f.backInStep, 0.5).c_str(),
                      percentile(f.backInStep, 0.95).c_str(), percentile(f.backInStep, 1.0).c_str(),
                      f.overBound, static_cast<long long>(stepBound.count()), f.neverInStep,
                      static_cast<long long>(f.longestExport.count()),
                      static_cast<long long>(f.longestClose.count()),
                      std::chrono::duration<double>(f.longestSession).count(),
                      static_cast<unsigned long long>(f.longestSessionSeed));
    out.append(text, static_cast<size_t>(n));
    return out;
}

std::string formatFailure(const SessionResult &session, const Verdict &verdict, size_t lines) {
    std::string out =
        "seed " + std::to_string(session.seed) + ": " + std::to_string(verdict.findings.size()) +
        " wrong\n  phone: " + session.profile.describe() + "\n  replay: " + session.options + "\n";
    for (const Finding &finding : verdict.findings) {
        out += "  - [" + std::string(wrongName(finding.kind)) + "] " + finding.text + "\n";
    }
    const std::vector<Entry> all = entries(session);
    // Every finding was listed above; only the first three get a window, which keeps a session
    // with many findings readable.
    for (size_t i = 0; i < std::min(verdict.findings.size(), kFindingsWithTranscript); ++i) {
        const Finding &finding = verdict.findings[i];
        // Mostly what led up to it, then what followed.
        const auto at =
            std::lower_bound(all.begin(), all.end(), finding.at,
                             [](const Entry &entry, Clock::time_point t) { return entry.at < t; });
        // Up to two thirds of the window come before the finding: with 60 lines and a finding at
        // index 100, the window starts at 60 and 20 entries are left from the finding on. At index
        // 10 only 10 entries precede it, and the other 50 go to what follows.
        const size_t before = std::min(static_cast<size_t>(at - all.begin()), lines * 2 / 3);
        const auto from = at - static_cast<long>(before);
        // Near the end of the session the window gets shorter instead of reaching further back.
        const auto to =
            from + static_cast<long>(std::min(lines, static_cast<size_t>(all.end() - from)));
        std::vector<const Entry *> window;
        for (auto entry = from; entry != to; ++entry) window.push_back(&*entry);
        out += "  transcript around: " + finding.text.substr(0, 80) + "\n";
        for (const Entry *entry : window) out += "    " + line(session, *entry);
    }
    return out;
}

std::string formatTranscript(const SessionResult &session) {
    std::string out =
        "seed " + std::to_string(session.seed) + "\n  phone: " + session.profile.describe() + "\n";
    for (const Entry &entry : entries(session)) out += line(session, entry);
    return out;
}

}  // namespace tarvo::check
