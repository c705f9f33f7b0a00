// Many sessions, several at a time (each mostly waits on its phone), with a watchdog: an export
// that has not returned long after every bound the driver promises ends the run with the
// session's seed, rather than stalling it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "verdict.h"

namespace tarvo::check {

struct RunOptions {
    uint64_t firstSeed = 1;  // sessions take the seeds firstSeed, firstSeed + 1, ...
    int count = 1;
    int jobs = 4;            // sessions at a time
    SessionOptions session;  // for every session; the seed is each session's own
    milliseconds stepBound{8000};
    milliseconds hangLimit{300000};  // an export still running after this ends the run
    std::string replay;  // the options that select this run's phones, for each replay line
    std::string logDir;  // when set, the driver's traffic log of each failing session stays here
};

// Called once per session, one call at a time, from the thread that ran it.
using SessionDone = std::function<void(const SessionResult &, const Verdict &)>;

// The figures of all sessions.
Figures runSessions(const RunOptions &options, const SessionDone &done);

}  // namespace tarvo::check
