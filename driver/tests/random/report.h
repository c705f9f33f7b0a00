// What a run prints: the figures of many sessions, and a failing session with its seed, the
// options that replay it, its findings and the transcript around each.
#pragma once

#include <string>

#include "verdict.h"

namespace tarvo::check {

std::string formatFigures(const Figures &figures, milliseconds stepBound, Clock::duration wallTime);

// The session's seed, profile and replay options, then every finding; the transcript around
// the first few (at most `lines` entries each).
std::string formatFailure(const SessionResult &session, const Verdict &verdict, size_t lines);

// The whole session as one transcript: the phone's lines and output, the exports with what
// they returned, the notifications; times from the phone's start.
std::string formatTranscript(const SessionResult &session);

}  // namespace tarvo::check
