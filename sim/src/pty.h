// Opening the pseudo-terminal that stands for the phone's serial line.
#pragma once

#include <string>

#include "unique_fd.h"

namespace tarvo::sim {

struct Pty {
    UniqueFd master;  // non-blocking; the phone reads commands and writes answers here
    UniqueFd slave;   // held open for the phone's whole life, see openPty()
    std::string path;
};

// Opens a pseudo-terminal with its slave side already in raw mode (no echo, no line editing,
// no CR/LF translation), so that nothing the client writes comes back before it configures
// the line itself. The slave descriptor is kept open so that the master never sees a hang-up
// while the client has its own descriptor closed. Throws std::system_error on failure.
Pty openPty();

// Reads up to size bytes; retries on EINTR. Returns the count, 0 when nothing is ready, -1 on
// an error other than EAGAIN.
long readSome(int fd, char *data, unsigned long size);

// Writes as much as the descriptor takes now; retries on EINTR. Returns the count written
// (0 when it would block), -1 on error.
long writeSome(int fd, const char *data, unsigned long size);

}  // namespace tarvo::sim
