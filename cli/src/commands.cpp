#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <variant>

#include "at_answer.h"
#include "exit_codes.h"
#include "input.h"
#include "phone.h"
#include "ports.h"
#include "still_running.h"
#include "stored_parts.h"
#include "tarvo_text/answer_timeouts.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Scanning a storage stops here even when the phone claims a larger one: every empty slot
// costs a transaction.
constexpr int kMaxSlots = 1000;

// Long enough to be "no limit", short enough not to overflow the clock.
constexpr double kForever = 100.0 * 365 * 24 * 3600;

// `at`: the silence a phone may keep before each byte of an answer, by default (commands that
// wait for the network get more, AnswerTimeoutMs) and at most (the driver's bound), and the
// answer kept. The answer kept is a megabyte: no real answer comes near it.
constexpr int kAtTimeoutMs = 2000;
constexpr double kAtMaxTimeoutSeconds = CellCommandTimeoutMax / 1000.0;
constexpr std::size_t kAnswerBytes = std::size_t{1} << 20;

Clock::time_point After(double seconds) {
    const double capped = std::min(seconds, kForever);
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
}

std::string Seconds(double seconds) {
    std::ostringstream out;
    out << seconds << " s";
    return out.str();
}

std::unique_ptr<Phone> Open(Run &run) {
    if (run.port.empty()) {
        throw Failure(kExitBadInput, "no port given: use --port PATH or set TARVO_PORT");
    }
    auto phone = std::make_unique<Phone>(run.port, run.log, run.queue);
    // Opening takes seconds against a silent device; a Ctrl-C meanwhile ends the run here.
    if (run.queue.interrupted()) throw Failure(kExitInterrupted, "interrupted");
    return phone;
}

// Every wait for the phone ends when the line to it goes: nothing more can come. The message
// says so; in JSON, so does an event of its own.
void EndIfLineLost(Run &run, const Event &event) {
    if (event.code != EventLineLost) return;
    if (run.printer.json()) run.printer.event(event);
    throw Failure(kExitPort, "the line to the phone was lost");
}

void CheckInterrupted(const Run &run) {
    if (run.queue.interrupted()) throw Failure(kExitInterrupted, "interrupted");
}

// Prints the call's events already queued, such as the result of a hang-up.
void PrintQueuedCallEvents(Run &run) {
    Event event;
    while (run.queue.take(event)) {
        if (event.code == EventCallResult || event.code == EventCallStatus) {
            run.printer.event(event);
        }
    }
}

bool IsEmptySlot(const SmsRecord &record) {
    // Some phones answer an empty location with a bare "+CMGR:" header; the driver then gives
    // an empty record.
    return record.number[0] == '\0' && record.text[0] == '\0' && record.type == 0 &&
           record.messageRef == 0 && record.status == 0;
}

// While the driver waits for the phone on behalf of a command that has no call to hang up
// (status, at), Ctrl-C closes the context: that ends the wait at once instead of after its
// time-out, minutes for a network scan of `at`. The handle is never reused, so a close that comes
// after the phone was closed touches nothing.
class CloseOnInterrupt {
  public:
    CloseOnInterrupt(Run &run, CellHandle cell) : queue_(run.queue) {
        queue_.onInterrupt([cell] { InvalidateCell(cell); });
    }
    ~CloseOnInterrupt() { queue_.onInterrupt(nullptr); }
    CloseOnInterrupt(const CloseOnInterrupt &) = delete;
    CloseOnInterrupt &operator=(const CloseOnInterrupt &) = delete;

  private:
    EventQueue &queue_;
};

// The commands of `at`'s arguments, "-" replaced by the lines of standard input (blank lines and
// lines starting with '#' passed over), each checked and turned into code page 1251.
struct Command {
    std::string typed;  // UTF-8, for the output
    std::string bytes;  // as sent
};

std::vector<Command> AtCommands(const std::vector<std::string> &arguments) {
    std::vector<std::string> typed;
    for (const std::string &argument : arguments) {
        if (argument != "-") {
            typed.push_back(argument);
            continue;
        }
        for (std::string line; std::getline(std::cin, line);) {
            if (line.ends_with('\r')) line.pop_back();
            if (line.empty() || line.starts_with('#')) continue;
            typed.push_back(line);
        }
    }
    if (typed.empty()) throw Failure(kExitBadInput, "no commands given (standard input held none)");
    std::vector<Command> commands;
    for (std::string &command : typed) {
        std::string bytes = AtCommand(command);
        commands.push_back({std::move(command), std::move(bytes)});
    }
    return commands;
}

// A call this run dialled is hung up on every way out of `dial`: the end of --hold, a time-out,
// Ctrl-C, or a failure while printing.
class DialledCall {
  public:
    explicit DialledCall(CellHandle cell) : cell_(cell) {}
    ~DialledCall() {
        if (tracked_) CellHup(cell_);
    }
    DialledCall(const DialledCall &) = delete;
    DialledCall &operator=(const DialledCall &) = delete;

    void ended() { tracked_ = false; }
    // Hangs up; the driver reports the call's end as a "cancelled" result.
    void hangUp() {
        if (!tracked_) return;
        tracked_ = false;
        CellHup(cell_);
    }

  private:
    CellHandle cell_;
    bool tracked_ = true;
};

// "part 1" or "parts 1 to 3".
std::string PartsWent(int sent) {
    return sent == 1 ? std::string("part 1") : "parts 1 to " + std::to_string(sent);
}

// The references of the parts of a message that went: all of them, or the first ones when the
// phone refused a part.
void PrintSent(Run &run, const std::string &destination, int parts,
               const std::vector<int32_t> &references, bool report) {
    Json list = Json::array();
    std::string numbers;
    for (const int32_t reference : references) {
        list.push_back(reference);
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(reference);
    }
    const int sent = static_cast<int>(references.size());
    std::string text = "sent to " + destination + ", reference " + numbers;
    if (parts > 1) {
        text = sent == parts ? "sent to " + destination + " in " + std::to_string(parts) +
                                   " parts, references " + numbers
                             : "sent " + PartsWent(sent) + " of " + std::to_string(parts) + " to " +
                                   destination + ", reference" + (sent == 1 ? " " : "s ") + numbers;
    }
    run.printer.print({{"kind", "sent"},
                       {"number", destination},
                       {"reference", references.front()},
                       {"report", report},
                       {"parts", parts},
                       {"references", list}},
                      text);
}

}  // namespace

int Ports(Run &run) {
    std::vector<SerialPort> ports = FindSerialPorts();
    if (ports.empty()) std::cerr << "tarvo: no serial devices found\n";
    for (const SerialPort &port : ports) {
        Json object{{"kind", "port"}, {"path", port.path}};
        std::string text = port.path;
        if (!port.description.empty()) {
            object["description"] = port.description;
            text += "  " + port.description;
        }
        if (!port.link.empty()) {
            object["link"] = port.link;
            text += "  (" + port.link + ")";
        }
        run.printer.print(object, text);
    }
    return kExitOk;
}

int Info(Run &run) {
    std::unique_ptr<Phone> phone = Open(run);
    std::vector<Storage> storages = phone->storages();
    if (storages.empty()) {
        throw Failure(kExitRefused, "the phone lists no message storages (does it answer at all?)");
    }
    for (const Storage &s : storages) {
        run.printer.print(
            {{"kind", "storage"}, {"storage", s.name}, {"used", s.used}, {"total", s.total}},
            s.name + "  " + std::to_string(s.used) + " of " + std::to_string(s.total) + " used");
    }
    return kExitOk;
}

int Status(Run &run) {
    std::unique_ptr<Phone> phone = Open(run);
    PhoneStatus status{};
    status.size = sizeof status;
    int32_t filled = 0;
    {
        CloseOnInterrupt closer(run, phone->handle());
        filled = CellPhoneStatus(phone->handle(), &status);
    }
    CheckInterrupted(run);
    if (filled == 0) throw Failure(kExitRefused, "the driver did not ask the phone its status");
    run.printer.status(status);
    if (status.known == 0) {
        throw Failure(kExitRefused,
                      "the phone answered none of the status questions (does it answer at all?)");
    }
    return kExitOk;
}

int Dial(Run &run, const std::string &number, std::optional<double> hold) {
    const std::string dialled = DialNumber(number);
    std::unique_ptr<Phone> phone = Open(run);
    if (CellDial(phone->handle(), dialled.c_str()) == 0) {
        throw Failure(kExitRefused, "the phone refused to dial " + dialled);
    }
    DialledCall call(phone->handle());
    run.printer.print({{"kind", "dial"}, {"number", dialled}}, "dialling " + dialled);

    const Clock::time_point deadline = After(run.timeout);
    std::optional<Clock::time_point> hangUpAt;
    bool up = false;
    for (;;) {
        // Once the call is up, --hold alone decides when it ends.
        const Clock::time_point until = hangUpAt ? *hangUpAt : deadline;
        Event event;
        const EventQueue::Wait wait = run.queue.next(until, event);
        if (wait == EventQueue::Wait::Interrupted) {
            call.hangUp();
            PrintQueuedCallEvents(run);
            throw Failure(kExitInterrupted, "interrupted; the call was hung up");
        }
        if (wait == EventQueue::Wait::TimedOut) {
            call.hangUp();
            PrintQueuedCallEvents(run);
            if (hangUpAt && Clock::now() >= *hangUpAt) return kExitOk;
            throw Failure(kExitTimedOut, (up ? "the call was still up after "
                                             : "the call was not set up within ") +
                                             Seconds(run.timeout) + "; hung up");
        }
        if (event.code == EventLineLost) call.ended();  // nothing left to hang up
        EndIfLineLost(run, event);
        // Only the call's own events: messages and other calls are for `watch`.
        if (event.code != EventCallResult && event.code != EventCallStatus) continue;
        run.printer.event(event);
        if (event.code != EventCallResult) continue;
        if (event.value == CallSuccess) {
            up = true;
            if (hold) hangUpAt = After(*hold);
            continue;
        }
        call.ended();
        if (up) return kExitOk;
        throw Failure(kExitRefused, "the call was not set up");
    }
}

int Hangup(Run &run) {
    std::unique_ptr<Phone> phone = Open(run);
    if (CellHup(phone->handle()) == 0) throw Failure(kExitRefused, "the phone refused to hang up");
    run.printer.print({{"kind", "hangup"}}, "hung up");
    return kExitOk;
}

int Send(Run &run, const std::string &number, const std::string &text, bool report, int validity,
         std::optional<double> waitReport) {
    const std::string destination = DestinationNumber(number);
    std::string utf8 = text;
    if (text == "-") {
        utf8.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        // The line end that echo and editors put after the last line is not part of the text.
        if (utf8.ends_with('\n')) utf8.pop_back();
        if (utf8.ends_with('\r')) utf8.pop_back();
    }
    const OutgoingText message = MessageText(text::ToCp1251(utf8));
    report = report || waitReport.has_value();

    std::unique_ptr<Phone> phone = Open(run);
    const uint64_t before = run.queue.lastSequence();
    int32_t references[CellLongPartsMax] = {};
    int32_t sent = 0;
    const bool whole = CellLongMessage(phone->handle(), destination.c_str(), report ? 1 : 0,
                                       validity, message.bytes.c_str(), references, &sent) != 0;
    sent = std::clamp(sent, 0, CellLongPartsMax);
    if (sent == 0) throw Failure(kExitRefused, "the phone did not send the message");
    PrintSent(run, destination, message.parts, std::vector<int32_t>(references, references + sent),
              report);
    if (!whole) {
        throw Failure(kExitRefused, "the phone did not send part " + std::to_string(sent + 1) +
                                        " of " + std::to_string(message.parts) + " (" +
                                        PartsWent(sent) + " went)");
    }
    if (!waitReport) return kExitOk;

    // Each part asks for its own report; they come in any order, each with its part's reference.
    struct Awaited {
        int part;
        int32_t reference;
    };
    std::vector<Awaited> awaited;
    for (int i = 0; i < sent; ++i) awaited.push_back({i + 1, references[i]});
    const Clock::time_point deadline = After(*waitReport);
    while (!awaited.empty()) {
        Event event;
        const EventQueue::Wait wait = run.queue.next(deadline, event);
        if (wait == EventQueue::Wait::Interrupted) throw Failure(kExitInterrupted, "interrupted");
        if (wait == EventQueue::Wait::TimedOut) {
            std::string missing;
            for (const Awaited &part : awaited) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(part.reference);
            }
            throw Failure(kExitTimedOut, std::string("no delivery report for reference") +
                                             (awaited.size() == 1 ? " " : "s ") + missing +
                                             " within " + Seconds(*waitReport));
        }
        EndIfLineLost(run, event);
        // Only a report that came after this message was sent can be its report.
        if (event.code != EventSms || event.sequence <= before || event.record.type != 2) continue;
        const auto part =
            std::find_if(awaited.begin(), awaited.end(), [&](const Awaited &awaitedPart) {
                return awaitedPart.reference == event.record.messageRef;
            });
        if (part == awaited.end()) continue;
        run.printer.event(event);
        const int status = event.record.status;
        if (ReportIsInterim(status)) continue;  // the final report is still to come
        if (status != 0) {
            const std::string what =
                message.parts == 1
                    ? std::string("the message")
                    : "part " + std::to_string(part->part) + " of " + std::to_string(message.parts);
            throw Failure(kExitRefused, what + " was not delivered: " + ReportMeaning(status));
        }
        awaited.erase(part);
    }
    return kExitOk;
}

int List(Run &run, const std::vector<std::string> &names) {
    std::vector<std::string> wanted;
    for (const std::string &name : names) wanted.push_back(StorageName(name));
    std::unique_ptr<Phone> phone = Open(run);
    std::vector<Storage> storages;
    if (wanted.empty()) {
        storages = phone->storages();
        if (storages.empty()) {
            throw Failure(kExitRefused, "the phone lists no message storages");
        }
    }
    // Every name is checked before anything is read.
    for (const std::string &name : wanted) storages.push_back(phone->storage(name));

    for (const Storage &s : storages) {
        CheckInterrupted(run);
        // The counts come fresh with each selection.
        StorageInfo info{};
        if (CellSmsMemory(phone->handle(), s.index, &info) == 0) {
            throw Failure(kExitRefused, "the phone refused to select " + s.name);
        }
        run.printer.print(
            {{"kind", "storage"}, {"storage", s.name}, {"used", info.used}, {"total", info.total}},
            s.name + "  " + std::to_string(info.used) + " of " + std::to_string(info.total) +
                " used");
        // Locations are numbered from 1; the scan ends once all messages the phone counts have
        // been found, so that the empty slots at the end cost nothing. The storage is read
        // whole before it is shown, so that the parts of a long message come out joined.
        std::vector<StoredMessage> stored;
        const int last = std::min(info.total, kMaxSlots);
        for (int index = 1; index <= last && static_cast<int>(stored.size()) < info.used; ++index) {
            CheckInterrupted(run);
            StoredMessage message;
            message.index = index;
            if (CellReadSmsPart(phone->handle(), s.index, index, &message.record, &message.part) ==
                0) {
                continue;
            }
            if (IsEmptySlot(message.record)) continue;
            stored.push_back(message);
        }
        for (const Listed &listed : JoinStoredParts(s.name, stored)) {
            if (const auto *joined = std::get_if<JoinedMessage>(&listed)) {
                run.printer.stored(s.name, *joined);
                continue;
            }
            const StoredMessage &alone = std::get<StoredMessage>(listed);
            run.printer.stored(s.name, alone.index, alone.record, &alone.part);
        }
    }
    return kExitOk;
}

int Read(Run &run, const std::string &storage, int index) {
    const std::string name = StorageName(storage);
    std::unique_ptr<Phone> phone = Open(run);
    const Storage s = phone->storage(name);
    SmsRecord record{};
    SmsPartInfo part{};
    const std::string place = s.name + " " + std::to_string(index);
    if (CellReadSmsPart(phone->handle(), s.index, index, &record, &part) == 0) {
        throw Failure(kExitRefused,
                      "the phone did not read " + place + " (an empty slot, or it refused)");
    }
    if (IsEmptySlot(record)) throw Failure(kExitRefused, place + " is empty");
    run.printer.stored(s.name, index, record, &part);
    return kExitOk;
}

int Delete(Run &run, const std::string &storage, int index) {
    const std::string name = StorageName(storage);
    std::unique_ptr<Phone> phone = Open(run);
    const Storage s = phone->storage(name);
    const std::string place = s.name + " " + std::to_string(index);
    if (CellDeleteSms(phone->handle(), s.index, index) == 0) {
        throw Failure(kExitRefused, "the phone did not delete " + place);
    }
    run.printer.print({{"kind", "deleted"}, {"storage", s.name}, {"index", index}},
                      "deleted " + place);
    return kExitOk;
}

int Watch(Run &run, std::optional<double> forSeconds, std::optional<int> count) {
    std::unique_ptr<Phone> phone = Open(run);
    // The parts of a long message come as one event, once the last of them is in.
    CellJoinMessages(phone->handle(), 1);
    // The time limit: --for, else --timeout when given or when a count is awaited.
    std::optional<double> limit = forSeconds;
    if (!limit && (count || run.timeoutGiven)) limit = run.timeout;
    const Clock::time_point deadline = After(limit.value_or(kForever));
    std::cerr << "tarvo: watching " << run.port << "; Ctrl-C ends" << std::endl;
    int seen = 0;
    for (;;) {
        Event event;
        const EventQueue::Wait wait = run.queue.next(deadline, event);
        if (wait == EventQueue::Wait::Interrupted) throw Failure(kExitInterrupted, "interrupted");
        if (wait == EventQueue::Wait::TimedOut) {
            // The time is up: what is still queued is not shown, and said so.
            Event left;
            left.code = kEventsDropped;
            left.value = static_cast<int64_t>(run.queue.discard());
            left.time = std::chrono::system_clock::now();
            if (left.value > 0) run.printer.event(left);
            // The parts of long messages still waiting for the rest of their set are shown as
            // they are: the driver hands them over before the call returns.
            CellJoinMessages(phone->handle(), 0);
            while (run.queue.take(left)) {
                if (left.code == EventLongSms) run.printer.event(left);
            }
            if (!count) return kExitOk;
            throw Failure(kExitTimedOut, std::to_string(seen) + " of " + std::to_string(*count) +
                                             " events came within " + Seconds(*limit));
        }
        EndIfLineLost(run, event);
        run.printer.event(event);
        if (event.code == kEventsDropped) continue;  // no event of the phone's
        if (count && ++seen >= *count) return kExitOk;
    }
}

int Dtmf(Run &run, const std::string &tones, int duration) {
    const std::string checked = Tones(tones);
    std::unique_ptr<Phone> phone = Open(run);
    for (char tone : checked) {
        CheckInterrupted(run);
        if (CellDtmf(phone->handle(), tone, duration) == 0) {
            throw Failure(kExitRefused, std::string("the phone refused the tone ") + tone);
        }
    }
    run.printer.print({{"kind", "dtmf"}, {"tones", checked}, {"duration", duration}},
                      "sent tones " + checked);
    return kExitOk;
}

int Mute(Run &run, bool mute) {
    std::unique_ptr<Phone> phone = Open(run);
    if (CellMute(phone->handle(), mute ? 1 : 0) == 0) {
        throw Failure(kExitRefused, "the phone refused to switch the microphone mute");
    }
    run.printer.print({{"kind", "mute"}, {"mute", mute}},
                      mute ? "microphone muted" : "microphone on");
    return kExitOk;
}

int Volume(Run &run, int level) {
    std::unique_ptr<Phone> phone = Open(run);
    if (CellSpVolume(phone->handle(), static_cast<uint32_t>(level)) == 0) {
        throw Failure(kExitRefused, "the phone refused the loudspeaker level");
    }
    run.printer.print({{"kind", "volume"}, {"level", level}},
                      "loudspeaker level " + std::to_string(level));
    return kExitOk;
}

int At(Run &run, const std::vector<std::string> &arguments, bool keepGoing) {
    // The phone may stay silent this long before each byte of an answer: what the operator
    // says for every command, else each command's own time; the driver allows 1 ms to 10 min.
    if (run.timeoutGiven && run.timeout > kAtMaxTimeoutSeconds) {
        throw Failure(kExitBadInput, "--timeout for at is at most " +
                                         Seconds(kAtMaxTimeoutSeconds) +
                                         " (the silence allowed before each byte of an answer)");
    }
    const std::vector<Command> commands = AtCommands(arguments);

    std::unique_ptr<Phone> phone = Open(run);
    std::string buffer(kAnswerBytes, '\0');
    std::optional<int> failed;  // the exit status of the first command not answered OK
    for (std::size_t i = 0; i < commands.size(); ++i) {
        CheckInterrupted(run);
        const Command &command = commands[i];
        const int32_t timeoutMs =
            run.timeoutGiven ? static_cast<int32_t>(std::max(1.0, std::round(run.timeout * 1000)))
                             : text::AnswerTimeoutMs(command.bytes, kAtTimeoutMs);
        const double seconds = timeoutMs / 1000.0;
        int32_t returned = 0;
        {
            CloseOnInterrupt closer(run, phone->handle());
            const StillRunning shown(command.typed, seconds);
            returned = CellCommand(phone->handle(), command.bytes.c_str(), buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), timeoutMs);
        }
        CheckInterrupted(run);
        const std::string_view answer(buffer.c_str());
        const bool cut = answer.size() + 1 >= buffer.size();
        if (cut) {
            std::cerr << "tarvo: the answer to " << command.typed << " is longer than "
                      << buffer.size() - 1 << " bytes; the rest is not shown" << std::endl;
        }
        const AtAnswer parsed = ParseAnswer(returned, answer, cut);
        run.printer.answer(command.typed, parsed);
        if (parsed.result == AnswerResult::Ok) continue;

        std::string message;
        int code = kExitRefused;
        if (parsed.prompt) {
            message = command.typed +
                      " asks for text after its prompt, which at does not send; it was cancelled";
        } else if (parsed.result == AnswerResult::Error) {
            message = "the phone refused " + command.typed + ": " +
                      Printable(FieldText(parsed.final.data(), parsed.final.size()));
        } else {
            code = kExitTimedOut;
            message = "no final answer to " + command.typed + " (time-out " + Seconds(seconds) +
                      " of silence, " + Seconds(2 * seconds) + " in all)";
        }
        const std::size_t left = commands.size() - i - 1;
        if (!keepGoing) {
            if (left == 1) message += "; the command after it was not sent";
            if (left > 1) {
                message += "; the " + std::to_string(left) + " commands after it were not sent";
            }
            throw Failure(code, message);
        }
        std::cerr << "tarvo: " << message << std::endl;
        if (!failed) failed = code;
    }
    return failed.value_or(kExitOk);
}

}  // namespace tarvo::cli
