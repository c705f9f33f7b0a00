#include "tarvo_sim/sim_phone.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "phone_model.h"
#include "pty.h"

namespace tarvo::sim {

using std::chrono::milliseconds;

namespace {

struct Rule {
    std::string pattern;
    std::vector<std::string> chunks;
    milliseconds gap;
    // A stall: the phone model's own answer, this much later than it would come.
    std::optional<milliseconds> stall{};

    bool matches(std::string_view line) const {
        if (!pattern.empty() && pattern.back() == '*') {
            return line.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
        }
        return line == pattern;
    }
};

// The longest the phone's thread sleeps in one poll; only a safety net, since every change
// that needs the thread's attention also wakes it.
constexpr milliseconds kMaxPollWait{1000};
// Chatter that the client does not read piles up no further than this many writes.
constexpr size_t kMaxChatterBacklog = 16;
// How long send() waits for a client that does not read before it gives up the write.
constexpr milliseconds kSendTimeout{1000};
// A phone's command line buffer is a few hundred characters; the longest PDU text is 2 * 176.
// Whatever goes beyond these bounds is dropped.
constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxPduText = 1024;
constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

bool endsWithPrompt(const std::vector<std::string> &chunks) {
    return !chunks.empty() && chunks.back().ends_with("\r\n> ");
}

// The chunks in which an event's lines go out.
std::vector<std::string> splitLines(const std::vector<std::string> &lines, Split split) {
    if (split.bytes == 0) return lines;
    std::string all;
    for (const std::string &line : lines) all += line;
    std::vector<std::string> chunks;
    for (size_t i = 0; i < all.size(); i += split.bytes) {
        chunks.push_back(all.substr(i, split.bytes));
    }
    return chunks;
}

}  // namespace

struct SimPhone::Impl {
    explicit Impl(Options opts) : options(opts), pty(openPty()), model(opts) {
        wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
        // A client that sets TIOCEXCL leaves the flag on the terminal after it closes, because
        // the phone's own slave descriptor keeps the terminal open; a real serial port forgets
        // it on the last close. Watching for closes lets the phone clear it, so the client can
        // open the port again.
        notify = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (notify.valid() && ::inotify_add_watch(notify.get(), pty.path.c_str(),
                                                  IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
            notify.reset();
        }
        thread = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wakeUp();
        thread.join();
    }

    void wakeUp() const {
        uint64_t one = 1;
        // A full counter already means a pending wake-up, so a failed write loses nothing.
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }

    void run();
    void onBytes(std::string_view bytes);
    void onLine(std::string line);
    void onPdu(bool cancelled);
    void schedule(const std::vector<std::string> &chunks, milliseconds gap, milliseconds delay);
    void event(const std::vector<std::string> &lines, Split split, Announce when);
    void chatterDue(Clock::time_point now);
    std::vector<std::string> interjected(std::string_view line, std::vector<std::string> chunks);
    bool flushDue(Clock::time_point now);
    void writeNow(std::string_view bytes);

    const Options options;
    Pty pty;  // master and slave are closed by hang-up, under mutex, on the phone's thread
    UniqueFd wake;
    UniqueFd notify;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Guarded by mutex:
    PhoneModel model;
    std::vector<Rule> rules;
    std::vector<Rule> answerInterjections;  // each with one chunk, oldest first
    bool silent = false;
    bool escapeStartsLine = options.escapeStartsLine;
    milliseconds answerDelay{options.answerDelayMs};
    std::string received;
    std::vector<std::string> commands;
    std::string pendingLine;
    std::string pendingPdu;
    std::multimap<Clock::time_point, std::string> outbox;  // equal times keep their order
    std::deque<std::string> interjections;                 // one per command line
    std::string chatterBytes;                              // empty: no chatter
    milliseconds chatterEvery{};
    Clock::time_point chatterNext{};
    Clock::time_point lastDue{};
    bool stop = false;
    bool hangUpRequested = false;
    bool hungUp = false;

    std::thread thread;
};

void SimPhone::Impl::run() {
    std::unique_lock lock(mutex);
    while (!stop) {
        if (hangUpRequested && !hungUp) {
            outbox.clear();
            pty.master.reset();
            pty.slave.reset();
            hungUp = true;
            changed.notify_all();
        }
        Clock::time_point now = Clock::now();
        schedule(model.due(now), {}, {});  // after a hang-up the outbox drops them
        chatterDue(now);
        const bool blocked = flushDue(now);

        std::optional<Clock::time_point> next = model.nextDue();
        if (!outbox.empty() && !blocked && (!next || outbox.begin()->first < *next)) {
            next = outbox.begin()->first;
        }
        if (!chatterBytes.empty() && (!next || chatterNext < *next)) next = chatterNext;
        milliseconds wait = kMaxPollWait;
        if (next) {
            auto untilDue = std::chrono::ceil<milliseconds>(*next - now);
            wait = std::clamp(untilDue, milliseconds{0}, kMaxPollWait);
        }
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = pollfd{wake.get(), POLLIN, 0};
        const int master = pty.master.get();
        if (master >= 0) {
            fds[count++] = pollfd{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
        }
        if (notify.valid()) fds[count++] = pollfd{notify.get(), POLLIN, 0};

        lock.unlock();
        int ready = ::poll(fds.data(), count, static_cast<int>(wait.count()));
        std::string bytes;
        if (ready > 0) {
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                [[maybe_unused]] ssize_t n = ::read(wake.get(), &value, sizeof value);
            }
            // Only this thread closes the master, so reading it outside the lock is safe.
            if (master >= 0 && (fds[1].revents & POLLIN)) {
                std::array<char, 4096> buffer;
                long n = readSome(master, buffer.data(), buffer.size());
                if (n > 0) bytes.assign(buffer.data(), static_cast<size_t>(n));
            }
            if (notify.valid() && (fds[count - 1].revents & POLLIN)) {
                alignas(inotify_event) std::array<char, 4096> events;
                while (readSome(notify.get(), events.data(), events.size()) > 0) {
                }
                lock.lock();
                if (pty.slave.valid()) ::ioctl(pty.slave.get(), TIOCNXCL);
                lock.unlock();
            }
        }
        lock.lock();
        if (!bytes.empty()) onBytes(bytes);
    }
}

void SimPhone::Impl::onBytes(std::string_view bytes) {
    if (options.trace) options.trace(true, bytes);
    if (options.keepReceived) received.append(bytes);
    changed.notify_all();
    if (model.echo()) outbox.emplace(Clock::now(), std::string(bytes));
    for (char c : bytes) {
        if (model.wantsPdu()) {
            // After the prompt: PDU text up to Ctrl-Z, or ESC to cancel; no "\r" ends it.
            if (c == kCtrlZ || c == kEsc) {
                onPdu(c == kEsc);
            } else if (c != '\r' && c != '\n' && pendingPdu.size() < kMaxPduText) {
                pendingPdu.push_back(c);
            }
            continue;
        }
        if (c != '\r') {
            if (pendingLine.size() < kMaxLine) pendingLine.push_back(c);
            continue;
        }
        onLine(std::exchange(pendingLine, {}));
    }
}

void SimPhone::Impl::onLine(std::string line) {
    // A phone like phonesim takes an ESC outside a prompt as the start of a line, and the line
    // it starts is no command it knows: dropped without a word.
    if (escapeStartsLine && line.find(kEsc) != std::string::npos) return;
    // As on a real phone (V.250), a command line starts with "AT" (either case): whatever came
    // before it (a line feed left by a client that ends lines with "\r\n", an ESC that
    // cancelled nothing, line noise) is ignored, and so is a line without it.
    size_t start = 0;
    while (start + 1 < line.size() &&
           !(std::toupper(static_cast<unsigned char>(line[start])) == 'A' &&
             std::toupper(static_cast<unsigned char>(line[start + 1])) == 'T')) {
        ++start;
    }
    if (start + 1 >= line.size()) return;
    line.erase(0, start);
    if (options.keepReceived) commands.push_back(line);
    changed.notify_all();
    const milliseconds delay = answerDelay;
    if (!interjections.empty()) {
        schedule({interjections.front()}, {}, delay);
        interjections.pop_front();
    }
    if (silent) return;
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (rule->matches(line)) {
            if (rule->stall) {
                Reply reply = model.answer(line, Clock::now());
                schedule(interjected(line, std::move(reply.chunks)), reply.gap,
                         delay + *rule->stall);
                return;
            }
            schedule(interjected(line, rule->chunks), rule->gap, delay);
            // A scripted prompt is followed by PDU text, as after the model's own.
            if (endsWithPrompt(rule->chunks)) model.expectPdu();
            return;
        }
    }
    Reply reply = model.answer(line, Clock::now());
    schedule(interjected(line, std::move(reply.chunks)), reply.gap, delay);
}

void SimPhone::Impl::onPdu(bool cancelled) {
    const std::string text = std::exchange(pendingPdu, {});
    // The model records the PDU and leaves its PDU mode whatever answers it.
    Reply reply = model.submit(text, cancelled, Clock::now());
    if (silent) return;
    const milliseconds delay = answerDelay;
    if (!cancelled) {
        // The PDU text (without Ctrl-Z) is matched by the scripted rules like a line.
        for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
            if (rule->matches(text)) {
                schedule(interjected(text, rule->chunks), rule->gap, delay);
                return;
            }
        }
    }
    schedule(interjected(text, std::move(reply.chunks)), reply.gap, delay);
}

// The answer's chunks with the oldest interjection for this line in front, which is used up.
std::vector<std::string> SimPhone::Impl::interjected(std::string_view line,
                                                     std::vector<std::string> chunks) {
    auto found = std::find_if(answerInterjections.begin(), answerInterjections.end(),
                              [&](const Rule &rule) { return rule.matches(line); });
    if (found == answerInterjections.end()) return chunks;
    if (chunks.empty()) chunks.emplace_back();
    chunks.front().insert(0, found->chunks.front());
    answerInterjections.erase(found);
    return chunks;
}

void SimPhone::Impl::event(const std::vector<std::string> &lines, Split split, Announce when) {
    if (when == Announce::InNextAnswer) {
        std::string all;
        for (const std::string &line : lines) all += line;
        if (!all.empty()) interjections.push_back(all);
        return;
    }
    schedule(splitLines(lines, split), split.gap, {});
    wakeUp();
}

void SimPhone::Impl::chatterDue(Clock::time_point now) {
    if (chatterBytes.empty() || now < chatterNext) return;
    if (outbox.size() < kMaxChatterBacklog) outbox.emplace(now, chatterBytes);
    chatterNext = now + chatterEvery;
}

void SimPhone::Impl::schedule(const std::vector<std::string> &chunks, milliseconds gap,
                              milliseconds delay) {
    // Output leaves in order, as from a real phone's serial line: a new answer or event
    // starts no earlier than the last chunk of the one before.
    Clock::time_point due = std::max(Clock::now() + delay, lastDue);
    for (const std::string &chunk : chunks) {
        if (!chunk.empty()) {
            outbox.emplace(due, chunk);
            lastDue = due;
        }
        due += gap;  // an empty chunk is a pause
    }
    lastDue = std::max(lastDue, due - gap);
}

// Writes every chunk that is due. Returns true when the client stopped taking bytes.
bool SimPhone::Impl::flushDue(Clock::time_point now) {
    while (!outbox.empty() && outbox.begin()->first <= now) {
        auto first = outbox.begin();
        if (!pty.master.valid()) {
            outbox.clear();
            return false;
        }
        std::string &chunk = first->second;
        long n = writeSome(pty.master.get(), chunk.data(), chunk.size());
        if (n > 0 && options.trace)
            options.trace(false, std::string_view(chunk).substr(0, static_cast<size_t>(n)));
        if (n < 0) {
            outbox.erase(first);
            continue;
        }
        if (static_cast<size_t>(n) < chunk.size()) {
            chunk.erase(0, static_cast<size_t>(n));
            return true;
        }
        outbox.erase(first);
    }
    return false;
}

// Writes on the caller's thread, mutex held; waits a bounded time for a client that lags.
void SimPhone::Impl::writeNow(std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + kSendTimeout;
    while (!bytes.empty() && pty.master.valid()) {
        long n = writeSome(pty.master.get(), bytes.data(), bytes.size());
        if (n < 0) return;
        if (n > 0 && options.trace) options.trace(false, bytes.substr(0, static_cast<size_t>(n)));
        bytes.remove_prefix(static_cast<size_t>(n));
        if (bytes.empty()) return;
        auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd fd{pty.master.get(), POLLOUT, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

SimPhone::SimPhone(Options options) : impl_(std::make_unique<Impl>(options)) {}

SimPhone::~SimPhone() = default;

const std::string &SimPhone::devicePath() const {
    return impl_->pty.path;
}

void SimPhone::answer(std::string pattern, std::vector<std::string> chunks, milliseconds gap) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(Rule{std::move(pattern), std::move(chunks), gap});
}

void SimPhone::stall(std::string pattern, milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(Rule{std::move(pattern), {}, {}, delay});
}

void SimPhone::silence(std::string pattern) {
    answer(std::move(pattern), {});
}

void SimPhone::forget(const std::string &pattern) {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->rules, [&](const Rule &rule) { return rule.pattern == pattern; });
}

void SimPhone::trickle(std::string pattern, std::string_view text, milliseconds gap) {
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    answer(std::move(pattern), std::move(bytes), gap);
}

void SimPhone::unsolicited(std::vector<std::string> chunks, milliseconds gap) {
    std::lock_guard lock(impl_->mutex);
    impl_->schedule(chunks, gap, {});
    impl_->wakeUp();
}

void SimPhone::interject(std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->interjections.push_back(std::move(bytes));
}

void SimPhone::chatter(std::string bytes, milliseconds every) {
    std::lock_guard lock(impl_->mutex);
    impl_->chatterBytes = std::move(bytes);
    impl_->chatterEvery = std::max(every, milliseconds{1});
    impl_->chatterNext = Clock::now();
    impl_->wakeUp();
}

void SimPhone::stopChatter() {
    std::lock_guard lock(impl_->mutex);
    impl_->chatterBytes.clear();
}

void SimPhone::interject(std::string pattern, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerInterjections.push_back(Rule{std::move(pattern), {std::move(bytes)}, {}});
}

void SimPhone::setSilent(bool silent) {
    std::lock_guard lock(impl_->mutex);
    impl_->silent = silent;
}

void SimPhone::setEscapeStartsLine(bool starts) {
    std::lock_guard lock(impl_->mutex);
    impl_->escapeStartsLine = starts;
}

std::string SimPhone::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void SimPhone::clearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
    impl_->commands.clear();
}

std::vector<std::string> SimPhone::commands() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->commands;
}

bool SimPhone::waitFor(std::string_view needle, milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(
        lock, timeout, [&] { return impl_->received.find(needle) != std::string::npos; });
}

void SimPhone::send(std::string_view bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->writeNow(bytes);
}

void SimPhone::sendChunks(std::vector<std::string> chunks, milliseconds gap) {
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        send(chunks[i]);
    }
}

void SimPhone::hangUp() {
    std::unique_lock lock(impl_->mutex);
    impl_->hangUpRequested = true;
    impl_->wakeUp();
    // The phone's thread answers within one poll; the bound only guards against a stuck one.
    impl_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return impl_->hungUp; });
}

void SimPhone::ring(const std::string &number, Split split) {
    std::lock_guard lock(impl_->mutex);
    impl_->event(impl_->model.ring(number, Clock::now()), split, Announce::Now);
}

bool SimPhone::ringAgain(Split split) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.ringing()) return false;
    impl_->event(impl_->model.ring(impl_->model.call(Clock::now())->number, Clock::now()), split,
                 Announce::Now);
    return true;
}

void SimPhone::stopRinging() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.stopRinging();
}

bool SimPhone::ringing() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.ringing();
}

int SimPhone::newMessage(const std::string &from, const std::string &text, Split split,
                         Announce when) {
    std::lock_guard lock(impl_->mutex);
    std::vector<int> indices;
    impl_->event(impl_->model.newMessage(from, text, impl_->model.longMessage(), &indices), split,
                 when);
    return indices.empty() ? -1 : indices.front();
}

std::vector<int> SimPhone::newLongMessage(const std::string &from, const std::string &text,
                                          const LongMessage &how, Split split, Announce when) {
    std::lock_guard lock(impl_->mutex);
    std::vector<int> indices;
    impl_->event(impl_->model.newMessage(from, text, how, &indices), split, when);
    return indices;
}

void SimPhone::setLongMessage(const LongMessage &how) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setLongMessage(how);
}

int SimPhone::statusReport(int reference, const std::string &recipient, int status, Split split,
                           Announce when) {
    std::lock_guard lock(impl_->mutex);
    int index;
    impl_->event(
        impl_->model.statusReport(reference, pdu::encodeAddress(recipient), status, &index), split,
        when);
    return index;
}

int SimPhone::store(const std::string &storage, const std::string &pduHex, int stat) {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.store(storage, pduHex, stat);
}

void SimPhone::remoteHangUp(Split split) {
    std::lock_guard lock(impl_->mutex);
    impl_->event(impl_->model.endCall("NO CARRIER"), split, Announce::Now);
}

void SimPhone::remoteBusy(Split split) {
    std::lock_guard lock(impl_->mutex);
    impl_->event(impl_->model.endCall("BUSY"), split, Announce::Now);
}

void SimPhone::remoteNoDialtone(Split split) {
    std::lock_guard lock(impl_->mutex);
    impl_->event(impl_->model.endCall("NO DIALTONE"), split, Announce::Now);
}

void SimPhone::setDialAnswer(DialAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setDialAnswer(answer);
}

void SimPhone::setNetwork(const Network &network) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setNetwork(network);
}

Network SimPhone::network() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.network();
}

void SimPhone::setCallState(int state) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setCallState(state);
}

void SimPhone::setAnswerDelay(milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerDelay = delay;
}

void SimPhone::setReportDelay(milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setReportDelay(delay);
}

std::optional<CallInfo> SimPhone::call() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.call(Clock::now());
}

std::vector<std::string> SimPhone::sentPdus() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.sentPdus();
}

std::vector<SentMessage> SimPhone::sentMessages() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.sentMessages();
}

std::vector<std::string> SimPhone::tones() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.tones();
}

int SimPhone::mute() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.mute();
}

int SimPhone::speakerLevel() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.speakerLevel();
}

int SimPhone::used(const std::string &storage) const {
    std::lock_guard lock(impl_->mutex);
    const Storage *s = impl_->model.storage(storage);
    return s ? s->used() : -1;
}

}  // namespace tarvo::sim
