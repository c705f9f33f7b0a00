// The results' own descriptor on Windows: the run-time's descriptors are the process's, shared
// by tarvo.exe and tarvo.dll (both use msvcrt.dll), so pointing descriptor 1 at NUL silences
// the driver's printf as /dev/null does on POSIX.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "results_output.h"

namespace tarvo::cli {

ResultsOutput::ResultsOutput() : fallback_(&std::cout) {
    std::cout.flush();
    std::fflush(stdout);
    const int output = _fileno(stdout);
    const int results = _dup(output);
    if (results < 0) return;
    const int null = _open("NUL", _O_WRONLY);
    if (null < 0 || _dup2(null, output) < 0) {
        if (null >= 0) _close(null);
        _close(results);
        return;
    }
    _close(null);
    // Closes `results` when it goes.
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(results, std::ios::out);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

}  // namespace tarvo::cli
