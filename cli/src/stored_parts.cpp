#include "stored_parts.h"

#include <cstring>
#include <map>
#include <tuple>

namespace tarvo::cli {
namespace {

// The parts of one set: same kind, number, reference and part count.
using SetKey = std::tuple<int32_t, std::string, int, int>;

}  // namespace

std::vector<Listed> JoinStoredParts(const std::string &storage,
                                    const std::vector<StoredMessage> &stored) {
    std::vector<Listed> listed;
    // Each set's place in `listed`, and its parts by number.
    std::map<SetKey, std::size_t> places;
    std::map<std::size_t, std::map<int, const StoredMessage *>> parts;
    for (const StoredMessage &message : stored) {
        const SmsRecord &record = message.record;
        // Reports are never parts; a message without a concatenation header is none either.
        if (record.type == 2 || message.part.parts <= 0) {
            listed.emplace_back(message);
            continue;
        }
        const SetKey key{record.type,
                         std::string(record.number, ::strnlen(record.number, sizeof record.number)),
                         message.part.reference, message.part.parts};
        auto [place, added] = places.try_emplace(key, listed.size());
        if (added) listed.emplace_back(JoinedMessage{});
        if (!parts[place->second].try_emplace(message.part.part, &message).second) {
            listed.emplace_back(message);  // a copy of a part already joined
        }
    }
    for (auto &[place, byNumber] : parts) {
        JoinedMessage &joined = std::get<JoinedMessage>(listed[place]);
        const StoredMessage &first = *byNumber.begin()->second;
        joined.type = first.record.type;
        joined.number.assign(first.record.number,
                             ::strnlen(first.record.number, sizeof first.record.number));
        joined.messageRef = first.record.messageRef;
        joined.reference = first.part.reference;
        joined.parts = first.part.parts;
        for (const auto &[number, message] : byNumber) {
            joined.text.append(message->record.text,
                               ::strnlen(message->record.text, sizeof message->record.text));
            joined.came.push_back({number, storage, message->index});
        }
        joined.complete = static_cast<int>(joined.came.size()) == joined.parts;
    }
    return listed;
}

}  // namespace tarvo::cli
