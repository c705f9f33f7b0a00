// The driver's promise against the random phone: every command gets its own answer or a
// failure, every status field its own or unknown, every dial result one the phone gave for
// that dial, every announced message reported at most once and as the phone holds it, and the
// context back in step within the bound once the phone answers promptly again.
//
// Each wrong result of the fixed-seed run is reported with its seed, the options that replay it
// with random_phone_run, and the transcript around it.
#include <gtest/gtest.h>

#include <iostream>

#include "report.h"
#include "runner.h"

namespace tarvo::check {
namespace {

using namespace std::chrono_literals;

// A few dozen sessions, all at once: well under a minute on two cores, since a session mostly
// waits on its phone. A session's plan stops after its budget: a phone that leaves many
// commands unanswered costs the driver seconds for each.
constexpr int kSessions = 32;
constexpr int kJobs = 32;
constexpr int kExports = 12;
constexpr auto kBudget = 12s;
constexpr auto kMaxLate = 4000ms;
// The header: a phone that ignored a command costs the next command at most the check and
// 6 s once; 2 s more for the command itself and a loaded machine.
constexpr auto kStepBound = 8000ms;
// Probing goes on a little past the bound, to tell late from never.
constexpr auto kProbeLimit = 10s;
constexpr size_t kTranscriptLines = 60;

TEST(AnswersInStep, EveryCommandGetsItsOwnAnswerOrAFailureAtEveryTiming) {
    RunOptions options;
    options.firstSeed = 1;
    options.count = kSessions;
    options.jobs = kJobs;
    options.session.exports = kExports;
    options.session.phone.maxLate = kMaxLate;
    options.session.budget = kBudget;
    options.session.probeLimit = kProbeLimit;
    options.stepBound = kStepBound;
    // Far beyond every bound the driver promises, and short of the test's own time-out.
    options.hangLimit = 150s;
    options.replay =
        "random_phone_run --exports 12 --max-late 4000 --budget 12000 --probe-limit 10000";
    const auto start = Clock::now();
    const Figures figures =
        runSessions(options, [](const SessionResult &session, const Verdict &verdict) {
            if (!verdict.findings.empty())
                ADD_FAILURE() << formatFailure(session, verdict, kTranscriptLines);
        });
    std::cout << formatFigures(figures, kStepBound, Clock::now() - start);
    EXPECT_EQ(figures.sessions, kSessions);
    EXPECT_EQ(figures.wrongTotal(), 0);
}

// A phone that answers each command with its predecessor's answer: the checker must see every
// such answer, or it could not be trusted to see the driver's.
TEST(AnswersInStepChecker, SeesAnswersThatBelongToAnotherCommand) {
    SessionOptions options;
    options.phone.behaviours = 0;
    options.phone.misattribute = true;
    options.exports = 16;
    options.probeLimit = 2s;
    // The first plan with at least two commands and two status requests.
    int commands = 0;
    int statuses = 0;
    for (uint64_t seed = 1; commands < 2 || statuses < 2; ++seed) {
        options.phone.seed = seed;
        commands = 0;
        statuses = 0;
        for (const Step &step : drawPlan(seed, options.exports)) {
            commands += step.kind == ExportKind::Command;
            statuses += step.kind == ExportKind::Status;
        }
    }
    const SessionResult session = runSession(options);
    const Verdict verdict = judge(session, kStepBound);
    const Figures &figures = verdict.figures;
    // Every command gets its predecessor's line (the first one a made-up one's), every maker
    // but the first its predecessor's; the probes never get their own.
    EXPECT_EQ(figures.wrong[static_cast<size_t>(Wrong::Answer)],
              figures.succeeded[static_cast<size_t>(ExportKind::Command)])
        << formatFailure(session, verdict, kTranscriptLines);
    EXPECT_EQ(figures.wrong[static_cast<size_t>(Wrong::StatusField)], statuses - 1);
    EXPECT_EQ(figures.neverInStep, 1);
}

// The same checker finds nothing wrong where nothing goes wrong: a phone that answers every
// command in time (refusing some, talking in between, answering the check in any form) and
// hangs only at the end. An ESC that starts a line is left out: the driver writes one before
// ordinary commands after any raw command that timed out, which the switched-on run shows.
TEST(AnswersInStepChecker, FindsNothingWrongWhereEveryAnswerComesInTime) {
    RunOptions options;
    options.firstSeed = 100;
    options.count = 4;
    options.jobs = 4;
    options.session.exports = 15;
    options.session.phone.behaviours = sim::BehaviourRefuse | sim::BehaviourUnsolicited |
                                       sim::BehaviourCheckForms | sim::BehaviourEscape;
    options.session.probeLimit = 10s;
    options.stepBound = kStepBound;
    options.hangLimit = 100s;
    options.replay = "random_phone_run --exports 15 --behaviours refuse,unsolicited,check-forms";
    const Figures figures =
        runSessions(options, [](const SessionResult &session, const Verdict &verdict) {
            if (!verdict.findings.empty())
                ADD_FAILURE() << formatFailure(session, verdict, kTranscriptLines);
        });
    EXPECT_EQ(figures.sessionsOpened, 4);
    EXPECT_EQ(figures.wrongTotal(), 0);
    EXPECT_GT(figures.fieldsOwn, 0);
}

}  // namespace
}  // namespace tarvo::check
