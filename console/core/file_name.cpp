/*
 * Puts quotes around a name with a space and takes one surrounding pair off again.
 */
#include "file_name.h"

namespace tarvo::console {

std::string QuotedFileName(std::string_view name) {
    if (name.find(' ') == std::string_view::npos) return std::string(name);
    return "\"" + std::string(name) + "\"";
}

std::string UnquotedFileName(std::string_view text) {
    // A lone quote is both front and back; the size check keeps size() - 2 from wrapping around.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

}  // namespace tarvo::console
