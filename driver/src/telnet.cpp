/*
 * Builds the client's Telnet bytes and strips the server's commands out of the received stream.
 * Opening and SerialSettings fill a buffer through Writer, and Escape prepares outgoing data.
 * Decoder works the other way as a byte-by-byte state machine whose state lasts between calls, so
 * a command may be split across several Feed calls. Refusals pile up in its reply buffer until the
 * caller sends them and reports the count to ReplySent.
 */
#include "telnet.h"

#include <cstring>
#include <initializer_list>

namespace tarvo::telnet {
namespace {

// Serial-port option commands, client to server (RFC 2217 section 3).
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kRtsOn = 11;
constexpr uint8_t kNoInboundFlowControl = 14;

// Knows no size for out, so the sequences written through it must stay within kOpeningMax and
// kSettingsMax; adding a command means counting again.
class Writer {
  public:
    explicit Writer(uint8_t *out) : out_(out) {}
    void Put(uint8_t byte) { out_[length_++] = byte; }
    // A value inside a subnegotiation: 255 doubled, as in the data.
    void PutValue(uint8_t byte) {
        Put(byte);
        if (byte == kIac) Put(kIac);
    }
    // Only the values are doubled; the framing IACs must stay single to work as commands. One
    // value other than 255 makes 7 bytes in all.
    void Command(uint8_t command, const uint8_t *value, size_t count) {
        Put(kIac);
        Put(kSb);
        Put(kComPort);
        Put(command);
        for (size_t i = 0; i < count; ++i) PutValue(value[i]);
        Put(kIac);
        Put(kSe);
    }
    void Command(uint8_t command, uint8_t value) { Command(command, &value, 1); }
    size_t Length() const { return length_; }

  private:
    uint8_t *out_;
    size_t length_ = 0;
};

}  // namespace

size_t Opening(bool comPort, uint8_t *out) {
    Writer w(out);
    // Two options by two verbs at 3 bytes each make 12; the serial-port offer adds 3.
    for (uint8_t option : {kBinary, kSuppressGoAhead}) {
        for (uint8_t verb : {kWill, kDo}) {
            w.Put(kIac);
            w.Put(verb);
            w.Put(option);
        }
    }
    if (comPort) {
        w.Put(kIac);
        w.Put(kWill);
        w.Put(kComPort);
    }
    return w.Length();
}

size_t SerialSettings(uint32_t baud, uint8_t *out) {
    Writer w(out);
    // Highest byte first: 115200 is 0x0001C200 and goes out as 0, 1, 194, 0. The rate command
    // takes at most 14 bytes, with each rate byte doubled, and the nine others 7 each: 77 in all.
    const uint8_t rate[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                             static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
    w.Command(kSetBaudRate, rate, sizeof rate);
    w.Command(kSetDataSize, 8);
    w.Command(kSetParity, 1);    // none
    w.Command(kSetStopSize, 1);  // one
    w.Command(kSetControl, kNoFlowControl);
    w.Command(kSetControl, kNoInboundFlowControl);
    w.Command(kSetControl, kDtrOn);
    w.Command(kSetControl, kRtsOn);
    w.Command(kSetLineStateMask, 0);
    w.Command(kSetModemStateMask, 0);
    return w.Length();
}

size_t Escape(const uint8_t *in, size_t count, uint8_t *out, size_t outSize, size_t &written) {
    size_t taken = 0;
    written = 0;
    for (; taken < count; ++taken) {
        const size_t need = in[taken] == kIac ? 2 : 1;
        // A doubled 255 goes in whole or not at all. With room for 3, the input 1, 2, 255 gives
        // taken = 2 and written = 2, and the caller goes on from the 255.
        if (written + need > outSize) break;
        out[written++] = in[taken];
        if (need == 2) out[written++] = kIac;
    }
    return taken;
}

size_t Decoder::Feed(const uint8_t *in, size_t count, uint8_t *out) {
    size_t produced = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = in[i];
        switch (state_) {
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    out[produced++] = byte;
                }
                break;
            case State::Iac:
                if (byte == kIac) {  // a data byte 255
                    out[produced++] = byte;
                    state_ = State::Data;
                } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                    // Kept in a member because the option byte may come only with the next Feed.
                    verb_ = byte;
                    state_ = State::Option;
                } else if (byte == kSb) {
                    subLength_ = 0;
                    ++subnegotiations_;
                    state_ = State::Sub;
                } else {
                    state_ = State::Data;  // NOP, GA and the like: nothing to do
                }
                break;
            case State::Option:
                OnOption(verb_, byte);
                state_ = State::Data;
                break;
            case State::Sub:
            case State::SubIac:
                // The server's answers to the settings and its notifications: not needed.
                if (++subLength_ > kSubnegotiationMax) {
                    // The count is tested before the byte is looked at: a closing SE as byte 64
                    // still ends the subnegotiation, as byte 65 it comes too late. No transition
                    // leads out of Broken.
                    state_ = State::Broken;
                } else if (state_ == State::SubIac) {
                    // After an IAC only SE ends the subnegotiation; a doubled 255 leads back into
                    // its body.
                    state_ = byte == kSe ? State::Data : State::Sub;
                } else if (byte == kIac) {
                    state_ = State::SubIac;
                }
                break;
            case State::Broken:
                // Data decoded earlier in the same call is still handed over.
                return produced;
        }
    }
    return produced;
}

bool Decoder::Wanted(uint8_t option) const {
    return option == kBinary || option == kSuppressGoAhead || (comPort_ && option == kComPort);
}

void Decoder::OnOption(uint8_t verb, uint8_t option) {
    if (option == kComPort && (verb == kDo || verb == kDont)) {
        // A later answer replaces an earlier one. A DO for options the client never offered counts
        // as answered but not accepted, and is refused below.
        comPortAnswered_ = true;
        comPortAccepted_ = comPort_ && verb == kDo;
    }
    // What the client offered or asked for is simply taken, or its refusal noted; anything
    // else the server offers or asks for is refused.
    if (Wanted(option)) return;
    // A server's WONT or DONT for an unwanted option needs no reply, since the option is off
    // already.
    if (verb == kDo) Refuse(kWont, option);
    if (verb == kWill) Refuse(kDont, option);
}

// A send may stop inside a refusal: of 6 bytes queued with 4 sent, the last 2 move to the front
// and later refusals are added behind them.
void Decoder::ReplySent(size_t count) {
    if (count >= replyLength_) {
        replyLength_ = 0;
        return;
    }
    std::memmove(reply_, reply_ + count, replyLength_ - count);
    replyLength_ -= count;
}

void Decoder::Refuse(uint8_t verb, uint8_t option) {
    // Option 70, for example, is bit 6 of word 1. The bits stay set after the reply is sent, so a
    // repeated offer gets no second refusal.
    uint64_t &bits = refused_[verb == kWont ? 1 : 0][option / 64];
    const uint64_t bit = uint64_t{1} << (option % 64);
    // Each refusal is made once, so the reply always has room (kReplyMax).
    if ((bits & bit) != 0 || replyLength_ + 3 > sizeof reply_) return;
    bits |= bit;
    reply_[replyLength_++] = kIac;
    reply_[replyLength_++] = verb;
    reply_[replyLength_++] = option;
}

}  // namespace tarvo::telnet
