// Any bytes from a server as telnet: the decoder gives no more data than it takes, gives the
// same however the bytes are split over reads, refuses each option at most once and only with
// whole commands, and gives nothing once a subnegotiation has run past its bound. The first
// byte chooses the split; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "telnet.h"

namespace {

using tarvo::telnet::Decoder;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool SameReplies(const Decoder &a, const Decoder &b) {
    return a.ReplyLength() == b.ReplyLength() &&
           std::memcmp(a.Reply(), b.Reply(), a.ReplyLength()) == 0;
}

// Whole refusals (IAC DONT or IAC WONT, and an option), none twice.
bool RefusalsOnce(const Decoder &decoder) {
    using namespace tarvo::telnet;
    const uint8_t *reply = decoder.Reply();
    const size_t length = decoder.ReplyLength();
    if (length % 3 != 0 || length > kReplyMax) return false;
    bool seen[2][256] = {};
    for (size_t i = 0; i < length; i += 3) {
        if (reply[i] != kIac || (reply[i + 1] != kDont && reply[i + 1] != kWont)) return false;
        bool &once = seen[reply[i + 1] == kWont ? 1 : 0][reply[i + 2]];
        if (once) return false;
        once = true;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t *in = data + 1;
    const size_t count = size - 1;
    const size_t split = data[0] < count ? data[0] : count;
    // Exactly as large as the decoder may fill, so that AddressSanitizer sees a byte too many.
    const std::unique_ptr<uint8_t[]> whole(new uint8_t[count + 1]);
    const std::unique_ptr<uint8_t[]> parts(new uint8_t[count + 1]);

    Decoder once(true);
    const size_t fromWhole = once.Feed(in, count, whole.get());
    Check(fromWhole <= count);
    Decoder twice(true);
    size_t fromParts = twice.Feed(in, split, parts.get());
    fromParts += twice.Feed(in + split, count - split, parts.get() + fromParts);
    Check(fromParts == fromWhole && std::memcmp(whole.get(), parts.get(), fromWhole) == 0);
    Check(SameReplies(once, twice) && RefusalsOnce(once));
    Check(once.Broken() == twice.Broken());
    Check(once.ComPortAnswered() == twice.ComPortAnswered());
    Check(once.ComPortAccepted() == twice.ComPortAccepted());

    // Broken stays broken, and gives no data.
    if (once.Broken()) Check(once.Feed(in, count, whole.get()) == 0 && once.Broken());

    // The data escaped and decoded again is the data.
    const std::unique_ptr<uint8_t[]> escaped(new uint8_t[2 * fromParts + 1]);
    size_t written = 0;
    Check(tarvo::telnet::Escape(parts.get(), fromParts, escaped.get(), 2 * fromParts, written) ==
          fromParts);
    Decoder again(true);
    const std::unique_ptr<uint8_t[]> back(new uint8_t[written + 1]);
    Check(again.Feed(escaped.get(), written, back.get()) == fromParts);
    Check(std::memcmp(back.get(), parts.get(), fromParts) == 0);
    return 0;
}
