// A file-name edit's text: a name that contains a blank is shown in double quotes when it is
// set, and read back without them, so a quoted name and a plain one mean the same file.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::console {

// The traffic log's file name, beside the program unless the console finds that unwritable.
inline constexpr const char *kTrafficLogFileName = "cell.log";

std::string QuotedFileName(std::string_view name);
std::string UnquotedFileName(std::string_view text);

}  // namespace tarvo::console
