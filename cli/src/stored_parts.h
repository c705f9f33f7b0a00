// The messages of one storage as `list` shows them: the parts of a long message joined into
// one, every other message alone.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "output.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

// One location read with its concatenation header.
struct StoredMessage {
    int index = 0;
    SmsRecord record{};
    SmsPartInfo part{};
};

// What is shown: a message (or a report) alone, or the parts of a long message joined.
using Listed = std::variant<StoredMessage, JoinedMessage>;

// `stored`: the messages of `storage`, by location. The parts of one set (same kind, number,
// concatenation reference and part count) become one joined message, shown where its first
// location is, complete when each of its parts is there. A part stored twice is joined once,
// from its first location; every further copy is shown alone, so that no location is hidden.
std::vector<Listed> JoinStoredParts(const std::string &storage,
                                    const std::vector<StoredMessage> &stored);

}  // namespace tarvo::cli
