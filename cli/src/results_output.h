// The tool's standard output, kept for its results alone. The driver prints a line of its own
// there ("size of udh: N", for every message with a user-data header: each part of a long
// message), which would break the one-object-a-line JSON and the lines scripts read. So the
// results go to a descriptor of their own, a copy of standard output, and descriptor 1, where
// the driver's printf writes, is pointed at /dev/null (results_output.cpp; on Windows at NUL,
// results_output_windows.cpp).
#pragma once

#include <ext/stdio_filebuf.h>

#include <memory>
#include <ostream>

namespace tarvo::cli {

class ResultsOutput {
  public:
    // Call once the arguments are parsed (CLI11 prints help and errors through std::cout) and
    // before the port is opened. Should a descriptor not be had, std::cout is used as before.
    ResultsOutput();
    ResultsOutput(const ResultsOutput &) = delete;
    ResultsOutput &operator=(const ResultsOutput &) = delete;

    std::ostream &stream() { return stream_ ? *stream_ : *fallback_; }

  private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::unique_ptr<std::ostream> stream_;
    std::ostream *fallback_;
};

}  // namespace tarvo::cli
