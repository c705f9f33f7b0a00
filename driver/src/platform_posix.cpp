#include "context_registry.h"
#include "platform.h"

namespace tarvo {

std::FILE *OpenForAppending(const char *path) {
    // "e": close-on-exec.
    return std::fopen(path, "abe");
}

bool LocalTime(std::time_t time, std::tm &out) {
    return localtime_r(&time, &out) != nullptr;
}

namespace {

// The library's unload: its own threads are gone before its code is. A context that was closed
// from one of its notifications finishes its close (bounded: no transaction waits once a close
// is under way), and its monitor thread is joined. (Here, since this file is part of every
// program that has the driver in it.)
__attribute__((destructor)) void JoinAtUnload() {
    FinishClosesForUnload();
}

}  // namespace

}  // namespace tarvo
