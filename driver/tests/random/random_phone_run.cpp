// random_phone_run: the long run of the driver's promise against the random phone. Runs
// thousands of sessions (a random phone on a pseudo-terminal, a context on it, a random series
// of exports, then the phone calmed and the context probed until it is back in step), prints
// every session with a wrong result (its seed, the options that replay it, its findings and the
// transcript around them) and then the figures. Exit status: 0 when no result was wrong, 1
// when one was, 2 for a usage error, 3 when an export hung (see --hang-limit).
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "report.h"
#include "runner.h"

namespace {

using namespace tarvo::check;
using std::chrono::milliseconds;

// The defaults named here for --count, --jobs and --exports are set at the top of parse(), that of
// --context in Settings; a change to one needs the same change in the other.
constexpr char kUsage[] =
    "usage: random_phone_run [options]\n"
    "\n"
    "Runs sessions of the driver against a phone with seeded random behaviour and checks that\n"
    "every command gets its own answer or a failure. Session n has the seed SEED + n.\n"
    "\n"
    "options:\n"
    "  --seed N           the first session's seed (default 1)\n"
    "  --count N          sessions (default 1000)\n"
    "  --jobs N           sessions at a time (default 8)\n"
    "  --exports N        exports a session runs before the phone is calmed (default 20)\n"
    "  --behaviours LIST  what the phones may do, comma-separated (default all): late, slow,\n"
    "                     ignore, refuse, second-code, unsolicited, inside, escape, check-forms;\n"
    "                     none for a phone that answers every command at once\n"
    "  --without LIST     every behaviour but these\n"
    "  --max-late MS      the latest a late answer comes after its command (default 10000)\n"
    "  --budget MS        a session runs no further steps of its plan once it has run this\n"
    "                     long (default: every step)\n"
    "  --check FORM       every phone answers the check ATS3? so: 013, 13, ok, error,\n"
    "                     cme-error, none (default: drawn per session)\n"
    "  --escape HOW       every phone takes an ESC outside a prompt so: ignored, starts-line\n"
    "                     (default: drawn per session)\n"
    "  --step-bound MS    the longest the context may take to answer its own command again\n"
    "                     once the phone answers promptly (default 8000)\n"
    "  --probe-limit MS   how long to probe for that before giving up (default 30000)\n"
    "  --hang-limit S     an export running longer ends the run with status 3 (default 300)\n"
    "  --logs DIR         keep the driver's traffic log of every failing session in DIR\n"
    "  --context N        transcript entries shown around a finding (default 60)\n"
    "  --transcript       print every session's whole transcript\n"
    "  --quiet            print the figures only\n"
    "  --help             show this text\n";

// Accepts the text only when all of it is one decimal number within min and max, both included.
// "12x" fails because parsing stops before the end of the text, an empty text or a leading plus
// sign because from_chars finds no number, and a value too large for long long through the error
// code.
std::optional<long long> number(std::string_view text, long long min, long long max) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

struct Settings {
    RunOptions run;
    size_t context = 60;
    bool transcript = false;
    bool quiet = false;
};

// Parses the command line; returns the exit code when the program should end at once.
std::optional<int> parse(int argc, char **argv, Settings &settings) {
    // An empty return value means that settings are complete and the run can start; 0 follows the
    // help text and 2 a usage error. Arguments are handled from left to right, so where an option
    // is repeated the last one counts.
    RunOptions &run = settings.run;
    run.count = 1000;
    run.jobs = 8;
    run.session.exports = 20;
    // Grows into the command line that recreates the phones and plans. The seed and a count of 1
    // are left out, since runSessions() adds them for the session it reports.
    std::string replay = "random_phone_run";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // The flags are handled before the check for a value, because they take none and may stand
        // last on the command line.
        if (arg == "--transcript" || arg == "--quiet") {
            (arg == "--transcript" ? settings.transcript : settings.quiet) = true;
            continue;
        }
        // From here on every option needs a value. An unknown option in last place ends up here
        // too, which is why the message names both causes.
        if (i + 1 >= argc) {
            std::cerr << "random_phone_run: unknown option or missing value: " << arg
                      << "\nTry 'random_phone_run --help'.\n";
            return 2;
        }
        // Steps over the value as well, so the loop goes on with the next option. The value is
        // taken whatever it looks like: in "--seed --quiet" the second word is read as the seed
        // and refused.
        const std::string_view value = argv[++i];
        bool ok = true;
        // The options that make the phones and the plans go into every replay line.
        bool phones = false;
        if (arg == "--seed") {
            // The upper limit leaves room above the first seed: session n gets the seed firstSeed
            // + n, with n below the count of at most 1000000, and that sum cannot overflow 64
            // bits.
            auto n = number(value, 0, 1LL << 62);
            ok = n.has_value();
            if (ok) run.firstSeed = static_cast<uint64_t>(*n);
        } else if (arg == "--count" || arg == "--jobs" || arg == "--context") {
            auto n = number(value, 1, 1000000);
            ok = n.has_value();
            if (ok && arg == "--count") run.count = static_cast<int>(*n);
            if (ok && arg == "--jobs") run.jobs = static_cast<int>(*n);
            if (ok && arg == "--context") settings.context = static_cast<size_t>(*n);
        } else if (arg == "--exports") {
            auto n = number(value, 0, 10000);
            ok = n.has_value();
            if (ok) run.session.exports = static_cast<int>(*n);
            phones = true;
        } else if (arg == "--behaviours" || arg == "--without") {
            // Both options set the whole mask instead of adding to it, so of several the last one
            // wins. --without takes the complement within kAllBehaviours: "--without late" leaves
            // every behaviour but that one. An unknown name in the list refuses the whole option.
            auto named = tarvo::sim::behavioursNamed(value);
            ok = named.has_value();
            if (ok) {
                run.session.phone.behaviours =
                    arg == "--behaviours" ? *named : tarvo::sim::kAllBehaviours & ~*named;
            }
            phones = true;
        } else if (arg == "--max-late") {
            auto n = number(value, 1000, 3600000);
            ok = n.has_value();
            if (ok) run.session.phone.maxLate = milliseconds(*n);
            phones = true;
        } else if (arg == "--budget") {
            auto n = number(value, 1, 3600000);
            ok = n.has_value();
            if (ok) run.session.budget = milliseconds(*n);
            phones = true;
        } else if (arg == "--check") {
            auto form = tarvo::sim::checkFormNamed(value);
            ok = form.has_value();
            if (ok) run.session.phone.check = *form;
            phones = true;
        } else if (arg == "--escape") {
            ok = value == "ignored" || value == "starts-line";
            // Assigned only for one of the two accepted words; without the option the field keeps
            // its default, and the phone's way is drawn per session.
            if (ok) run.session.phone.escapeStartsLine = value == "starts-line";
            phones = true;
        } else if (arg == "--step-bound" || arg == "--probe-limit") {
            auto n = number(value, 1, 3600000);
            ok = n.has_value();
            // The two limits live in different places: the step bound goes to the judging of a
            // finished session, the probe limit into the session itself.
            if (ok)
                (arg == "--step-bound" ? run.stepBound : run.session.probeLimit) = milliseconds(*n);
            phones = true;
        } else if (arg == "--hang-limit") {
            auto n = number(value, 1, 86400);
            ok = n.has_value();
            // The option is given in seconds and kept in milliseconds, so 300 becomes 300000. It
            // stays out of the replay line, since it changes nothing in what a phone or a plan
            // does.
            if (ok) run.hangLimit = milliseconds(*n * 1000);
        } else if (arg == "--logs") {
            run.logDir = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "random_phone_run: bad option or value: " << arg << ' ' << value
                      << "\nTry 'random_phone_run --help'.\n";
            return 2;
        }
        // Reached only with an accepted value. After "--exports 5 --jobs 2 --max-late 2000" the
        // line reads "random_phone_run --exports 5 --max-late 2000", because the number of jobs
        // does not shape a session.
        if (phones) replay += " " + std::string(arg) + " " + std::string(value);
    }
    run.replay = replay;
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    Settings settings;
    // An exit code of 0 counts as a value here too, so --help ends the program before a session
    // starts.
    if (std::optional<int> exitCode = parse(argc, argv, settings)) return *exitCode;
    const auto start = Clock::now();
    int done = 0;
    // The callback runs on the worker threads, but runSessions() calls it under a lock, one
    // session at a time. That is why the counter and the output need no lock of their own, and why
    // sessions are printed in the order they finish, not by seed.
    const Figures figures =
        runSessions(settings.run, [&](const SessionResult &session, const Verdict &verdict) {
            ++done;
            if (settings.transcript) std::cout << formatTranscript(session) << '\n';
            if (!verdict.findings.empty() && !settings.quiet) {
                std::cout << formatFailure(session, verdict, settings.context) << std::endl;
            }
            // Progress goes to standard error, so that standard output holds only the report. A
            // run of 1000 sessions gives ten such lines.
            if (!settings.quiet && done % 100 == 0) {
                std::cerr << done << " of " << settings.run.count << " sessions\n";
            }
        });
    std::cout << formatFigures(figures, settings.run.stepBound, Clock::now() - start);
    // Status 3 does not pass through here: the watchdog in runSessions() ends the process itself.
    return figures.wrongTotal() == 0 ? 0 : 1;
}
