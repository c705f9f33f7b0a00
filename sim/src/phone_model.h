// The phone's behaviour: what it answers to each command line, its message storages, its call
// and the events it plays. Pure logic on strings, no I/O and no locking; SimPhone calls it
// under its own lock and writes what it returns.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim_pdu.h"
#include "tarvo_sim/sim_phone.h"

namespace tarvo::sim {

using Clock = std::chrono::steady_clock;

struct Reply {
    std::vector<std::string> chunks;  // each one write to the line
    std::chrono::milliseconds gap{};  // between chunks
};

// One message storage (SM, ME, MT or SR) with locations numbered from 1.
class Storage {
  public:
    struct Message {
        int stat = 0;  // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
        std::string pdu;
    };

    Storage(std::string name, int capacity)
        : name_(std::move(name)), slots_(static_cast<size_t>(capacity)) {}

    const std::string &name() const { return name_; }
    int capacity() const { return static_cast<int>(slots_.size()); }
    int used() const;
    int add(Message message);  // the lowest free index, or -1 when full
    Message *at(int index);    // nullptr for an empty or invalid location
    bool valid(int index) const { return index >= 1 && index <= capacity(); }
    void erase(int index) { slots_[static_cast<size_t>(index - 1)].reset(); }

  private:
    std::string name_;
    std::vector<std::optional<Message>> slots_;
};

class PhoneModel {
  public:
    explicit PhoneModel(const Options &options);

    // A complete command line without its "\r".
    Reply answer(std::string_view line, Clock::time_point now);
    // After the AT+CMGS prompt the input is PDU text up to Ctrl-Z (or ESC to cancel).
    bool wantsPdu() const { return expectedPduOctets_ >= 0; }
    Reply submit(std::string_view pduText, bool cancelled, Clock::time_point now);
    // A scripted answer gave the prompt: take PDU text of any length.
    void expectPdu() { expectedPduOctets_ = kAnyLength; }

    // Announcements that have come due (delivery reports); nextDue() says when the next is.
    std::vector<std::string> due(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;

    bool echo() const { return echo_; }

    // Events; each returns the lines to send.
    std::vector<std::string> ring(const std::string &number, Clock::time_point now);
    void stopRinging();
    bool ringing() const { return call_ && call_->incoming && call_->state == kIncoming; }
    // A message from `from`, in parts as `how` has them when the text does not fit one; the
    // index of every part stored goes into *indices, in the order they went out.
    std::vector<std::string> newMessage(const std::string &from, const std::string &text,
                                        const LongMessage &how, std::vector<int> *indices);
    std::vector<std::string> statusReport(int reference, const pdu::Address &recipient, int status,
                                          int *index);
    std::vector<std::string> endCall(std::string_view resultCode);

    int store(const std::string &storage, const std::string &pduHex, int stat);
    void setDialAnswer(DialAnswer answer) { options_.dialAnswer = answer; }
    void setNetwork(const Network &network) { options_.network = network; }
    const Network &network() const { return options_.network; }
    void setCallState(int state);
    void setReportDelay(std::chrono::milliseconds delay) {
        options_.reportDelayMs = static_cast<int>(delay.count());
    }
    void setLongMessage(const LongMessage &how) { options_.longMessage = how; }
    const LongMessage &longMessage() const { return options_.longMessage; }

    std::optional<CallInfo> call(Clock::time_point now) const;
    const std::vector<std::string> &sentPdus() const { return sentPdus_; }
    const std::vector<SentMessage> &sentMessages() const { return sentMessages_; }
    const std::vector<std::string> &tones() const { return tones_; }
    int mute() const { return mute_; }
    int speakerLevel() const { return speakerLevel_; }
    const Storage *storage(std::string_view name) const;  // any case; nullptr: no such one
    Storage *storage(std::string_view name);

  private:
    static constexpr int kAnyLength = 0;
    static constexpr int kActive = 0;
    static constexpr int kDialing = 2;
    static constexpr int kAlerting = 3;
    static constexpr int kIncoming = 4;

    struct Call {
        std::string number;
        bool incoming = false;
        int state = kActive;   // for incoming calls, and outgoing ones without progress
        bool playing = false;  // outgoing call that moves from dialling to active by time
        Clock::time_point dialled{};
    };
    // A long message given to AT+CMGS whose parts are not all in: the texts by part number.
    struct PartialMessage {
        std::string to;
        int reference;
        int parts;
        std::map<int, std::string> texts;
    };
    static constexpr size_t kMaxPartialMessages = 16;

    struct PendingReport {
        Clock::time_point due;
        int reference;
        pdu::Address recipient;
        pdu::Timestamp submitted;
    };

    // The outcome of one command of a command line.
    struct Outcome {
        enum class Final { Ok, Error, CmsError, Text, Prompt, Nothing };
        Final final = Final::Ok;
        std::string info;  // information text, already framed
        int cmsError = 0;
        std::string text;  // the result code for Final::Text
    };

    Outcome execute(std::string_view name, std::string_view args, Clock::time_point now);
    Outcome dial(std::string_view dialString, Clock::time_point now);
    Outcome sParameter(std::string_view args);
    std::optional<Outcome> statusCommand(std::string_view name, std::string_view args) const;
    Outcome selectStorages(std::string_view args);
    Outcome readMessage(std::string_view args);
    Outcome deleteMessages(std::string_view args);
    Outcome listCalls(Clock::time_point now) const;
    void keepSent(const pdu::Submit &submit);
    int stateOf(const Call &call, Clock::time_point now) const;
    std::string_view lineEnd() const { return options_.lineFeedOnly ? "\n" : "\r\n"; }
    std::string infoLine(std::string_view line) const;  // an information text line, framed

    Options options_;
    bool echo_;
    std::vector<Storage> storages_;
    // Indices into storages_: read/delete, write/send, receive (AT+CPMS <mem1>, <mem2>, <mem3>).
    size_t memories_[3] = {0, 0, 0};
    std::optional<Call> call_;
    int expectedPduOctets_ = -1;
    int nextReference_ = 1;
    std::vector<PendingReport> pendingReports_;
    std::vector<std::string> sentPdus_;
    std::vector<SentMessage> sentMessages_;
    std::vector<PartialMessage> partialMessages_;  // the oldest first
    int nextLongReference_ = 1;
    std::vector<std::string> tones_;
    int mute_ = -1;
    int speakerLevel_ = -1;
    std::string cnmi_ = "1,1,0,2";
    bool extendedRing_ = false;
    // S3 carriage return, S4 line feed, S5 backspace, as V.250 sets them.
    std::map<int, int> sParameters_{{3, 13}, {4, 10}, {5, 8}};
};

}  // namespace tarvo::sim
