// What the driver needs of the platform beside its ports: one file per platform
// (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstdio>
#include <ctime>

namespace tarvo {

// The traffic log's file, opened for appending without character translation and created when
// absent, or none. Programs the host starts do not inherit it; others may read it meanwhile.
std::FILE *OpenForAppending(const char *path);

// The local time of a calendar time, broken down; false when it cannot be had.
bool LocalTime(std::time_t time, std::tm &out);

}  // namespace tarvo
