// Telnet as a serial port served over the network speaks it (RFC 854, with the serial-port
// options of RFC 2217): the byte 255 (IAC) starts a command, and stands for itself in the data
// when doubled. Pure functions on fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::telnet {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPort = 44;

// What the client says first: binary data and no go-ahead both ways, and with comPort the
// serial-port options. Returns the bytes written to out (at most 15).
size_t Opening(bool comPort, uint8_t *out);
inline constexpr size_t kOpeningMax = 15;

// The serial settings as serial-port option subnegotiations: the rate, 8 data bits, no
// parity, one stop bit, no flow control either way, DTR and RTS on, and no line or modem state
// notifications. Returns the bytes written to out (at most kSettingsMax).
size_t SerialSettings(uint32_t baud, uint8_t *out);
inline constexpr size_t kSettingsMax = 80;

// Data to send, with every 255 doubled: as many whole input bytes as fit into outSize.
// Returns the input bytes taken; written gets the output bytes.
size_t Escape(const uint8_t *in, size_t count, uint8_t *out, size_t outSize, size_t &written);

// The longest subnegotiation taken: the bytes after IAC SB up to and including its IAC SE, a
// doubled 255 counted twice. The serial-port options' own are at most 12 (a rate of four bytes
// 255, each doubled); only a signature is free text, and a server's name and version fit many
// times over.
inline constexpr size_t kSubnegotiationMax = 64;

// Room for every refusal there can be: each option refused at most once each way.
inline constexpr size_t kReplyMax = 2 * 256 * 3;

// Follows what the server sends. Data bytes go out (never more than were fed); commands are
// taken out, and an option the client does not want is refused once (the refusals wait in
// reply for the caller to send; every one fits, however many the server offers).
class Decoder {
  public:
    explicit Decoder(bool comPort) : comPort_(comPort) {}

    // Returns the data bytes written to out, which must hold count bytes.
    size_t Feed(const uint8_t *in, size_t count, uint8_t *out);

    // Refusals to send, and taking the first count bytes of them once they are sent.
    const uint8_t *Reply() const { return reply_; }
    size_t ReplyLength() const { return replyLength_; }
    void ReplySent(size_t count);

    // The server has answered the client's offer of the serial-port options, and how.
    bool ComPortAnswered() const { return comPortAnswered_; }
    bool ComPortAccepted() const { return comPortAccepted_; }

    // A subnegotiation ran past kSubnegotiationMax without its IAC SE. From there on no byte
    // can be told to be data or part of a command, so nothing more is decoded: Feed takes its
    // input and gives no data.
    bool Broken() const { return state_ == State::Broken; }
    // A subnegotiation has begun and not ended yet; the caller bounds it in time (the decoder
    // has no clock). Subnegotiations() counts those begun, so that the caller tells a new one
    // from the one it is timing.
    bool InSubnegotiation() const { return state_ == State::Sub || state_ == State::SubIac; }
    uint32_t Subnegotiations() const { return subnegotiations_; }

  private:
    enum class State : uint8_t { Data, Iac, Option, Sub, SubIac, Broken };

    void OnOption(uint8_t verb, uint8_t option);
    bool Wanted(uint8_t option) const;
    void Refuse(uint8_t verb, uint8_t option);

    bool comPort_;
    State state_ = State::Data;
    uint8_t verb_ = 0;
    size_t subLength_ = 0;  // bytes of the subnegotiation so far
    uint32_t subnegotiations_ = 0;
    bool comPortAnswered_ = false;
    bool comPortAccepted_ = false;
    // One refusal per option and direction: bit o of refused_[0] for DONT, [1] for WONT.
    uint64_t refused_[2][4] = {};
    uint8_t reply_[kReplyMax] = {};
    size_t replyLength_ = 0;
};

}  // namespace tarvo::telnet
