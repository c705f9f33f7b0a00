// The in-memory phone of the fuzz targets: a port whose reads take a given byte stream
// in order and return at once when it is used up (the line is then gone), and whose writes
// accept everything. A byte 0xFF in the stream is a pause, not sent: the phone waits there
// for the next command, so that what follows it comes as that command's answer. Of the reads
// that wait at a pause, the first finds nothing and the second ends the pause, as a phone that
// answers late would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::fuzz {

// The phone's output for the next reads, at most readLimit bytes per read (at least 1), so
// that lines come split over reads. The bytes must stay valid while the port reads them.
void SetPhoneOutput(const uint8_t *data, size_t size, size_t readLimit);

}  // namespace tarvo::fuzz
