// The random phone's line: reads command lines from the pseudo-terminal, decides each line's
// fate from the seed (late, slow, ignored, refused, a second code, an unsolicited line
// inside), schedules the answers in order and writes them when due, with unsolicited lines in
// between; keeps the ledger and the transcript.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "pty.h"
#include "random_answers.h"
#include "tarvo_sim/random_phone.h"

namespace tarvo::sim {

using std::chrono::milliseconds;
using Clock = RandomClock;

namespace {

// Caps each poll() in run(), so the loop comes round at least about once a second even with
// nothing planned.
constexpr milliseconds kMaxPollWait{1000};
// Further characters of an overlong line are dropped until its '\r' comes, so input without a line
// end cannot grow pendingLine past this.
constexpr size_t kMaxLine = 1024;
constexpr char kEsc = 0x1B;
// Gives the unsolicited lines between answers a stream of their own, so the number of command
// lines that came does not shift what is drawn for them.
constexpr uint64_t kUnsolicitedSalt = 0x756e736f6c;  // "unsol"
// Within this a slow answer comes; a late one from kLateFrom on, up to the profile's maximum.
constexpr milliseconds kSlowFrom{50};
constexpr milliseconds kSlowTo{1500};
constexpr milliseconds kLateFrom{2500};
// A second final code follows its refusal this much later, or as soon as the next line comes.
constexpr milliseconds kSecondFrom{20};
constexpr milliseconds kSecondTo{300};

// Drawn faults are applied and unsolicited lines are planned in Faults alone. Sane, the starting
// phase, and Calm answer without faults; Stalled still records command lines but answers none of
// them.
enum class Phase { Sane, Faults, Stalled, Calm };

// Tells flushDue() what to record once the chunk is out: the time of the answer, the time of the
// second code, or nothing in the ledger.
enum class Role { Answer, Second, Unsolicited };

struct Chunk {
    // Shrinks from the front when the terminal takes only part of it, so it may hold just the
    // unsent tail.
    std::string bytes;
    Role role = Role::Answer;
    // The number of the ledger record it belongs to, counted from 1; 0 for an unsolicited chunk,
    // which has no record.
    int serial = 0;
    std::vector<int> messages;  // announced in it
};

// FNV-1a: a line's text as a number for its seed.
uint64_t hashOf(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        // Without the cast a signed char above 0x7F would be sign-extended and flip the upper bits
        // of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string upperOf(std::string_view text) {
    std::string out(text);
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

milliseconds between(Random &random, milliseconds low, milliseconds high) {
    return milliseconds(
        random.between(static_cast<int>(low.count()), static_cast<int>(high.count())));
}

// What the profile makes of one line, drawn in a fixed order whatever is used, so that a
// line's fate depends only on its seed.
struct Faults {
    // Left at its defaults, this struct means a prompt answer with nothing added; onLine() uses
    // that outside the Faults phase.
    bool ignore = false;
    bool refuse = false;
    milliseconds delay{0};
    bool second = false;
    // Counted from the time the refusal is due, not from the time it is written.
    milliseconds secondAfter{0};
    bool inside = false;
    bool insideFirst = false;  // before the information text, else between it and the result
};

Faults drawFaults(const RandomProfile &profile, Random &random) {
    Faults faults;
    // The order of these draws is part of what a seed means: moving, adding or removing one
    // changes the fields drawn after it for the same seed.
    faults.ignore = random.perMille(profile.ignore);
    faults.refuse = random.perMille(profile.refuse);
    const bool late = random.perMille(profile.late);
    const bool slow = random.perMille(profile.slow);
    // Keeps the lower bound under a small maximum: with maxLate at 3000 ms lateness runs from 1500
    // to 3000 ms, from 5000 ms upwards it starts at 2500.
    const milliseconds lateFrom = std::min(kLateFrom, profile.maxLate / 2);
    const milliseconds lateBy = between(random, lateFrom, profile.maxLate);
    const milliseconds slowBy = between(random, kSlowFrom, kSlowTo);
    // Late wins when a line is drawn both late and slow.
    faults.delay = late ? lateBy : slow ? slowBy : milliseconds{0};
    faults.second = random.perMille(profile.secondCode);
    faults.secondAfter = between(random, kSecondFrom, kSecondTo);
    faults.inside = random.perMille(profile.inside);
    faults.insideFirst = random.below(2) == 0;
    return faults;
}

}  // namespace

// Makes bytes readable in the transcript: ESC becomes the four characters \x1B. A backslash passes
// unchanged, so the result is for reading and not for turning back into bytes.
std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The thread in run() is the one that writes to the terminal; the public methods come from other
// threads and take the mutex. onBytes(), onLine(), pullSecondCode(), scheduleUnsolicited() and
// flushDue() expect it to be held already.
struct RandomPhone::Impl {
    // Members are initialised in the order of their declaration, so profile must stay declared
    // before answers, which is built from it.
    explicit Impl(const RandomPhoneOptions &opts)
        : options(opts),
          profile(drawProfile(opts)),
          pty(openPty()),
          started(Clock::now()),
          answers(opts, profile),
          unsolicitedRandom(mixSeed(opts.seed, kUnsolicitedSalt)) {
        // Non-blocking, so that neither wakeUp() nor the read in run() can hang while the mutex is
        // held.
        wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
        // Needs no lock here, since the thread does not exist yet.
        note("phone: " + profile.describe());
        // Must stay last: the thread uses the other members at once, and an exception thrown
        // before this point leaves no thread to join.
        thread = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            // The lock is released before join(): run() needs the mutex to see stop, so holding it
            // here would deadlock.
            std::lock_guard lock(mutex);
            stop = true;
        }
        wakeUp();
        thread.join();
    }

    // Makes run() leave poll() and work out its wait again. The count stays in the eventfd until
    // it is read, so a wake that falls between unlock and poll() is not lost.
    void wakeUp() const {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }

    void run();
    void readAvailable();
    void onBytes(std::string_view bytes);
    void onLine(std::string line);
    void pullSecondCode(Clock::time_point now);
    void scheduleUnsolicited(Clock::time_point now);
    bool flushDue(Clock::time_point now);
    void note(std::string text) { transcript.push_back({Clock::now(), '#', std::move(text)}); }

    const RandomPhoneOptions options;
    const RandomProfile profile;
    Pty pty;
    UniqueFd wake;
    const Clock::time_point started;

    mutable std::mutex mutex;
    // Notified for each new ledger record and each chunk written out in full; waitForLine() waits
    // on it.
    mutable std::condition_variable changed;
    // Guarded by mutex:
    RandomAnswers answers;
    Random unsolicitedRandom;
    Phase phase = Phase::Sane;
    // Copied into each record as its line arrives; 0 outside an export.
    int epoch = 0;
    // The characters since the last '\r'. It outlives a read, so a line that arrives in pieces is
    // joined here.
    std::string pendingLine;
    std::vector<LineRecord> ledger;                  // by serial - 1
    std::map<std::string, uint64_t> occurrences;     // of each line's text, in upper case
    std::multimap<Clock::time_point, Chunk> outbox;  // equal times keep their order
    // When the last planned answer or second code is due. A new answer is never due earlier, which
    // keeps answers in the order of their commands.
    Clock::time_point lastDue{};
    // A second code not yet out: the next line that comes brings it forward.
    struct PendingSecond {
        std::multimap<Clock::time_point, Chunk>::iterator chunk;
        Clock::time_point refusalDue;
        // What lastDue was before the second code moved it, so that pullSecondCode() can take that
        // move back.
        Clock::time_point lastDueBefore;
    };
    std::optional<PendingSecond> pendingSecond;
    std::optional<Clock::time_point> nextUnsolicited;
    std::vector<TranscriptEntry> transcript;
    bool stop = false;

    std::thread thread;
};

void RandomPhone::Impl::run() {
    std::unique_lock lock(mutex);
    while (!stop) {
        // One time serves both calls: an unsolicited line queued for now counts as due in the
        // flushDue() right after it.
        const Clock::time_point now = Clock::now();
        scheduleUnsolicited(now);
        const bool blocked = flushDue(now);

        std::optional<Clock::time_point> next = nextUnsolicited;
        // While the client takes no bytes the first chunk is already overdue, and waiting for its
        // time would spin with a wait of 0; POLLOUT ends the wait instead.
        if (!outbox.empty() && !blocked && (!next || outbox.begin()->first < *next)) {
            next = outbox.begin()->first;
        }
        milliseconds wait = kMaxPollWait;
        if (next) {
            // Rounded up, because rounding down would wake the loop just before the time: 0.4 ms
            // left becomes 1 ms, not 0.
            wait = std::clamp(std::chrono::ceil<milliseconds>(*next - now), milliseconds{0},
                              kMaxPollWait);
        }
        std::array<pollfd, 2> fds{};
        fds[0] = pollfd{wake.get(), POLLIN, 0};
        fds[1] = pollfd{pty.master.get(), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
        // Other threads get at the state only while the loop sleeps here, so nothing worked out
        // above is relied on after the lock is taken again.
        lock.unlock();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        lock.lock();
        // A timeout and an interrupted poll() are handled alike: go round and look at the clock
        // again.
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t value;
            // Sets the counter back to 0; otherwise the descriptor would stay readable and poll()
            // would return at once from then on.
            [[maybe_unused]] ssize_t n = ::read(wake.get(), &value, sizeof value);
        }
        // Read under the lock: beginExport() reads too, and the bytes must be taken in order.
        if (fds[1].revents & POLLIN) readAvailable();
    }
}

void RandomPhone::Impl::readAvailable() {
    std::array<char, 4096> buffer;
    for (;;) {
        const long n = readSome(pty.master.get(), buffer.data(), buffer.size());
        if (n <= 0) return;
        onBytes(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
}

// Only '\r' ends a line. A '\n' is stored like any other character, so with "AT\r\nATZ\r" the
// second line is "\nATZ" and onLine() steps over the '\n'.
void RandomPhone::Impl::onBytes(std::string_view bytes) {
    for (char c : bytes) {
        if (c != '\r') {
            if (pendingLine.size() < kMaxLine) pendingLine.push_back(c);
            continue;
        }
        onLine(std::exchange(pendingLine, {}));
    }
}

void RandomPhone::Impl::onLine(std::string line) {
    const Clock::time_point now = Clock::now();
    LineRecord record;
    // Each way out of this method adds exactly one record through keep, so the record with serial
    // n sits at ledger[n - 1].
    record.serial = static_cast<int>(ledger.size()) + 1;
    record.epoch = epoch;
    record.received = now;
    record.line = line;
    // Must come before this line's answer is planned, because it can lower lastDue, from which the
    // answer's due time is taken.
    pullSecondCode(now);
    std::string told = "#" + std::to_string(record.serial) + " " + printable(line);
    // Every return path ends here. It moves record into the ledger, so record must not be used
    // after the call.
    auto keep = [&](Fate fate, const std::string &what) {
        record.fate = fate;
        transcript.push_back({now, '<', told + " -> " + what});
        ledger.push_back(std::move(record));
        changed.notify_all();
    };

    // V.250: a command line starts at "AT"; what comes before it is passed over.
    size_t start = 0;
    // Stops at the last character when there is no "AT", which the check below also catches for
    // empty and one-character lines. For "\nATZ" it stops at 1.
    while (start + 1 < line.size() &&
           !(std::toupper(static_cast<unsigned char>(line[start])) == 'A' &&
             std::toupper(static_cast<unsigned char>(line[start + 1])) == 'T')) {
        ++start;
    }
    if (start + 1 >= line.size()) return keep(Fate::NoCommand, "no command");
    // Keeps the case as sent; waitForLine() compares against this text.
    const std::string text = line.substr(start);
    record.command = text;
    // phonesim: an ESC outside a prompt starts a line, and that line is no command.
    if (profile.escapeStartsLine && line.find(kEsc) != std::string::npos) {
        return keep(Fate::Dropped, "dropped (ESC)");
    }
    // "atz" and "ATZ" share one count and one series of fates.
    const std::string key = upperOf(text);
    const uint64_t occurrence = ++occurrences[key];
    // The fate hangs on the session's seed, the text and how often that text has come. A repeated
    // command can fare differently, while other commands in between do not change its fate.
    Random random(mixSeed(mixSeed(options.seed, hashOf(key)), occurrence));
    const Faults drawn = drawFaults(profile, random);
    // Drawn in every phase and then perhaps discarded, so that random stands at the same point for
    // the answer whatever the phase.
    const Faults faults = phase == Phase::Faults ? drawn : Faults{};

    const LineKind kind = RandomAnswers::classify(text);
    if (phase == Phase::Stalled) return keep(Fate::Ignored, "ignored (stalled)");
    if (faults.ignore) return keep(Fate::Ignored, "ignored");
    Answer answer;
    std::string what;
    // Check and Dial lines are left out of drawn refusals and get their regular answer.
    if (faults.refuse && kind != LineKind::Check && kind != LineKind::Dial) {
        answer.final = RandomAnswers::refusal(kind, random);
        what = "refused, ";
    } else {
        answer = answers.answer(text, kind, record.serial, random);
    }
    if (answer.final.empty()) return keep(Fate::Ignored, "not answered");

    Unsolicited inside;
    if (faults.inside) {
        inside = answers.unsolicited(random, kind == LineKind::Dial);
        what += "unsolicited inside, ";
    }
    // Gives unsolicited, information, result with insideFirst, else information, unsolicited,
    // result. Without an inside line its bytes are empty and nothing is added.
    std::string bytes = faults.insideFirst ? inside.bytes : "";
    for (const std::string &info : answer.info) bytes += info;
    if (!faults.insideFirst) bytes += inside.bytes;
    bytes += "\r\n" + answer.final + "\r\n";

    // A full copy, since flushDue() cuts the chunk's own bytes when a write is partial.
    record.answer = bytes;
    record.final = answer.final;
    record.value = answer.value;
    record.due = std::max(now + faults.delay, lastDue);
    lastDue = record.due;
    outbox.emplace(record.due, Chunk{bytes, Role::Answer, record.serial, inside.messages});
    if (faults.delay.count() > 0) what += "after " + std::to_string(faults.delay.count()) + " ms, ";
    // Looks at the code itself, so a refusal that answers.answer() gave can be followed by a
    // second code too.
    if (faults.second && RandomAnswers::isRefusal(answer.final)) {
        record.secondCode = true;
        const Clock::time_point before = lastDue;
        lastDue = record.due + faults.secondAfter;
        auto chunk = outbox.emplace(lastDue, Chunk{"\r\nOK\r\n", Role::Second, record.serial, {}});
        pendingSecond = PendingSecond{chunk, record.due, before};
        what += "second code " + std::to_string(faults.secondAfter.count()) +
                " ms later or with the next line, ";
    }
    // The mutex is still held, so the record is in the ledger before flushDue() can look it up by
    // serial.
    keep(Fate::Answered, what + answer.final);
    // The bytes may have been read by beginFaults() or its like on another thread, while run()
    // sleeps with a wait worked out before this answer existed.
    wakeUp();
}

// A phone that sends a second final code for a refusal sends it as the next command line
// comes in (at the latest a moment after the refusal): the case that hurts, a code that lands
// after the next command was written.
void RandomPhone::Impl::pullSecondCode(Clock::time_point now) {
    if (!pendingSecond) return;
    // Never ahead of the refusal itself. With the refusal due at 500 ms and the code at 700, a
    // line at 300 ms moves the code to 500, where it lands behind the refusal; a line at 600 moves
    // it to 600.
    const Clock::time_point at = std::max(now, pendingSecond->refusalDue);
    if (at < pendingSecond->chunk->first) {
        // A map key cannot be changed in place, so the node is taken out, given its new time and
        // put back.
        auto node = outbox.extract(pendingSecond->chunk);
        node.key() = at;
        outbox.insert(std::move(node));
        // Lets the next answer follow the code at its new time instead of waiting for the old one.
        lastDue = std::max(pendingSecond->lastDueBefore, at);
    }
    pendingSecond.reset();
}

void RandomPhone::Impl::scheduleUnsolicited(Clock::time_point now) {
    // Dropping the plan here means that a later Faults phase starts with a fresh gap. Lines
    // already in the outbox still go out.
    if (phase != Phase::Faults || profile.unsolicitedEvery.count() == 0) {
        nextUnsolicited.reset();
        return;
    }
    const milliseconds mean = profile.unsolicitedEvery;
    if (!nextUnsolicited) {
        // Evenly spread around the mean: 3000 ms gives gaps from 750 to 5250 ms.
        nextUnsolicited = now + between(unsolicitedRandom, mean / 4, mean * 7 / 4);
        return;
    }
    if (now < *nextUnsolicited) return;
    Unsolicited line = answers.unsolicited(unsolicitedRandom, false);
    // Queued for now, behind chunks that are already due, so it cannot split one that is half
    // written. lastDue stays as it is, so answers are not held up.
    outbox.emplace(now, Chunk{line.bytes, Role::Unsolicited, 0, line.messages});
    nextUnsolicited = now + between(unsolicitedRandom, mean / 4, mean * 7 / 4);
}

// Writes every chunk that is due. Returns true when the client stopped taking bytes.
bool RandomPhone::Impl::flushDue(Clock::time_point now) {
    while (!outbox.empty() && outbox.begin()->first <= now) {
        auto first = outbox.begin();
        Chunk &chunk = first->second;
        // Taken before the write, so the client cannot have seen the chunk's last bytes earlier
        // than the recorded time.
        const Clock::time_point writeBegan = Clock::now();
        const long n = writeSome(pty.master.get(), chunk.bytes.data(), chunk.bytes.size());
        if (n < 0) {
            outbox.erase(first);
            continue;
        }
        if (static_cast<size_t>(n) < chunk.bytes.size()) {
            // The rest stays first in the outbox and goes on from here once poll() reports room.
            chunk.bytes.erase(0, static_cast<size_t>(n));
            return true;
        }
        std::string told = chunk.role == Role::Unsolicited ? "unsolicited "
                           : chunk.role == Role::Second
                               ? "#" + std::to_string(chunk.serial) + " second code "
                               : "#" + std::to_string(chunk.serial) + " ";
        // The iterator dies with the erase below, and a code that is already out can no longer be
        // brought forward.
        if (pendingSecond && pendingSecond->chunk == first) pendingSecond.reset();
        if (chunk.serial > 0) {
            LineRecord &record = ledger[static_cast<size_t>(chunk.serial - 1)];
            if (chunk.role == Role::Answer) {
                record.written = writeBegan;
                answers.written(chunk.serial);
            } else {
                record.secondWritten = writeBegan;
            }
        }
        for (int id : chunk.messages) {
            answers.messages()[static_cast<size_t>(id - 1)].announced = writeBegan;
        }
        // The whole chunk for the transcript, though the last write carried only its tail.
        const auto &full = chunk.role == Role::Answer && chunk.serial > 0
                               ? ledger[static_cast<size_t>(chunk.serial - 1)].answer
                               : chunk.bytes;
        transcript.push_back({writeBegan, '>', told + printable(full)});
        outbox.erase(first);
        changed.notify_all();
    }
    return false;
}

RandomPhone::RandomPhone(RandomPhoneOptions options) : impl_(std::make_unique<Impl>(options)) {}

RandomPhone::~RandomPhone() = default;

const std::string &RandomPhone::devicePath() const {
    return impl_->pty.path;
}

// Read without the lock, as the profile is const from construction on.
const RandomProfile &RandomPhone::profile() const {
    return impl_->profile;
}

uint64_t RandomPhone::seed() const {
    return impl_->options.seed;
}

RandomClock::time_point RandomPhone::started() const {
    return impl_->started;
}

void RandomPhone::beginFaults() {
    std::lock_guard lock(impl_->mutex);
    // Lines already sent must be judged under the old phase, so they are read before it changes.
    impl_->readAvailable();
    impl_->phase = Phase::Faults;
    impl_->note("faults begin");
    // Makes run() plan its first unsolicited line now and not when its current wait ends.
    impl_->wakeUp();
}

// Answers planned before this call still go out; only lines read after it stay unanswered.
void RandomPhone::stall() {
    std::lock_guard lock(impl_->mutex);
    impl_->readAvailable();
    impl_->phase = Phase::Stalled;
    impl_->note("stalled");
}

// Ends the faults and returns the time from which answers are prompt: delays planned earlier still
// run out, and new answers queue behind them. With lastDue 1200 ms ahead, that is 1200 ms from
// now.
RandomClock::time_point RandomPhone::calm() {
    std::lock_guard lock(impl_->mutex);
    impl_->readAvailable();
    impl_->phase = Phase::Calm;
    const Clock::time_point prompt = std::max(Clock::now(), impl_->lastDue);
    impl_->note(
        "calm: prompt from +" +
        std::to_string(std::chrono::duration_cast<milliseconds>(prompt - impl_->started).count()) +
        " ms");
    impl_->wakeUp();
    return prompt;
}

void RandomPhone::beginExport(int id) {
    std::lock_guard lock(impl_->mutex);
    // Bytes already waiting belong to the time before the export, so their lines are recorded with
    // the old epoch.
    impl_->readAvailable();
    impl_->epoch = id;
}

void RandomPhone::endExport() {
    std::lock_guard lock(impl_->mutex);
    impl_->readAvailable();
    impl_->epoch = 0;
}

// Also true for a line received before the call, as the whole ledger is searched. The text must
// match from "AT" on, in the case it was sent; false means the timeout passed.
bool RandomPhone::waitForLine(std::string_view line, milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        return std::any_of(impl_->ledger.begin(), impl_->ledger.end(),
                           [&](const LineRecord &record) { return record.command == line; });
    });
}

// Returns a copy, because the thread goes on changing the ledger once the lock is gone.
std::vector<LineRecord> RandomPhone::lines() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ledger;
}

std::vector<StoredMessage> RandomPhone::messages() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->answers.messages();
}

std::vector<std::string> RandomPhone::callerNumbers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->answers.callerNumbers();
}

std::vector<TranscriptEntry> RandomPhone::transcript() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->transcript;
}

}  // namespace tarvo::sim
