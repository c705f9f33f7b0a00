/*
 * Copies standard output to a descriptor for the results, then points descriptor 1 at /dev/null;
 * if a step fails, what was opened is closed and std::cout stays in use.
 */
#include "results_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace tarvo::cli {

ResultsOutput::ResultsOutput() : fallback_(&std::cout) {
    // Text still buffered must leave before descriptor 1 is redirected, or it would end in
    // /dev/null.
    std::cout.flush();
    std::fflush(stdout);
    // The copy gets number 3 or higher, clear of the standard descriptors.
    const int results = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (results < 0) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        if (null >= 0) ::close(null);
        ::close(results);
        return;
    }
    ::close(null);
    // Closes `results` when it goes.
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(results, std::ios::out);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

}  // namespace tarvo::cli
