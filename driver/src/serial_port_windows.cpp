// A serial port of Windows: CreateFileA for this program alone, DCB for the line, overlapped
// reads and writes whose waits a close ends at once.
//
// The device's own time-outs (COMMTIMEOUTS) are all 0, "none": a read of n bytes completes when
// n bytes have come. The port keeps the total time-outs itself, waiting for the read's or the
// write's event together with the close's: one read of one byte is kept pending, so that the
// phone's first byte wakes whoever waits (the monitor too), and what has come after it is taken
// at once (ClearCommError counts it) into a fixed buffer that reads are served from.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "handle_port.h"
#include "platform_ports.h"

namespace tarvo {
namespace {

// A read of bytes the driver already holds completes at once; this only bounds a device that
// would not. A close ends the wait sooner.
constexpr int kTakeHeldMs = 1000;

// "COMn" (any case, n from 1) is \\.\COMn, the name that reaches every port, COM10 and up too.
bool ComName(const char *name, char (&path)[32]) {
    if (std::strlen(name) < 4 || std::strlen(name) > 8) return false;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
        return false;
    }
    unsigned number = 0;
    for (const char *digit = name + 3; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        number = number * 10 + static_cast<unsigned>(*digit - '0');
    }
    if (number == 0) return false;
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", number);
    return true;
}

// An error of a write, or of a read of what the device holds, that means the device has gone
// (pulled out, or its far end closed), rather than the cancel of our own after its time.
bool IsGone(DWORD error) {
    return error != ERROR_OPERATION_ABORTED && error != ERROR_IO_INCOMPLETE &&
           error != ERROR_IO_PENDING;
}

class ComPort final : public HandlePort {
  public:
    ~ComPort() override;
    bool Open(const char *name);

    void Configure(uint32_t baud) override;
    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *bytes, int32_t count) override;
    int32_t ReadAvailable(void *buffer, int32_t count, int32_t waitMs) override;
    void DiscardInput() override;
    bool HasBuffered() const override {
        std::lock_guard<std::mutex> guard(readLock_);
        return Buffered();
    }

  protected:
    bool ArmReadable(HANDLE &event) override;
    void OnReadable() override;

  private:
    // The rest with readLock_ held.
    // Starts the one-byte read unless one is pending; true when bytes are in the buffer.
    bool StartRead();
    // Takes the pending read's byte if it has come; true when it has ended.
    bool Collect();
    // Takes what the device holds, without waiting, after the read's byte.
    void TakeHeld();
    // Keeps the calling thread as the pending read's starter.
    void NoteStarter();
    size_t Take(uint8_t *out, size_t count);
    bool Buffered() const { return head_ != tail_; }

    // Waits at most waitMs for bytes (0: only looks); true when the buffer has some.
    bool Fill(int waitMs);

    HANDLE handle_ = INVALID_HANDLE_VALUE;

    // Guards everything below up to the write's: the monitor's wait arms and collects the
    // pending read without the context's lock, while an export may be reading.
    mutable std::mutex readLock_;
    OVERLAPPED readOverlapped_{};
    HANDLE readEvent_ = nullptr;  // manual-reset, set by the system when a read ends
    bool readPending_ = false;
    // The thread that started the pending read, and a handle of it. Windows gives a thread's
    // id to another thread once the first has ended and no handle of it is open: the handle is
    // kept, so that the id names that thread and no other for as long as it is compared.
    DWORD readStarterId_ = 0;
    HANDLE readStarter_ = nullptr;
    uint8_t readByte_ = 0;
    // Bytes read and not yet taken: [head_, tail_).
    uint8_t buffer_[4096] = {};
    size_t head_ = 0;
    size_t tail_ = 0;

    OVERLAPPED writeOverlapped_{};
    HANDLE writeEvent_ = nullptr;
};

bool ComPort::Open(const char *name) {
    char path[32];
    if (ComName(name, path)) name = path;
    // Once a port is open, a monitor thread will run the library's code.
    KeepModuleLoaded();
    // No sharing: a port in use by another program (or opened here before) is refused.
    handle_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A file or any other device that is not a serial port is refused like a missing port.
    if (!GetCommState(handle_, &dcb)) return false;
    // No time-outs of the device's own: the waits below keep them (see above). A program before
    // may have left others, under which a read could end at once with nothing.
    COMMTIMEOUTS none{};
    if (!SetCommTimeouts(handle_, &none)) return false;
    readEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return readEvent_ != nullptr && writeEvent_ != nullptr && MakeEvents();
}

ComPort::~ComPort() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // The system writes into readByte_ until the read has ended: it ends before the port
        // goes.
        CancelIoEx(handle_, nullptr);
        if (readPending_) {
            DWORD n = 0;
            GetOverlappedResult(handle_, &readOverlapped_, &n, TRUE);
        }
        CloseHandle(handle_);
    }
    if (readEvent_ != nullptr) CloseHandle(readEvent_);
    if (writeEvent_ != nullptr) CloseHandle(writeEvent_);
    if (readStarter_ != nullptr) CloseHandle(readStarter_);
}

void ComPort::Configure(uint32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;  // no end-of-file character: every byte passes unchanged
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;  // asserted while the port is open
    dcb.fRtsControl = RTS_CONTROL_ENABLE;  // asserted, no handshake
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // The parity check, continue-after-XOFF, error replacement, null stripping and
    // abort-on-error stay as the port has them. The result is not examined: the driver goes on
    // with whatever settings the port takes.
    SetCommState(handle_, &dcb);
}

bool ComPort::StartRead() {
    if (readPending_) return Collect() && Buffered();
    if (Lost() || tail_ == sizeof buffer_) return Buffered();
    readOverlapped_ = OVERLAPPED{};
    readOverlapped_.hEvent = readEvent_;
    if (!ReadFile(handle_, &readByte_, 1, nullptr, &readOverlapped_) &&
        GetLastError() != ERROR_IO_PENDING) {
        if (IsGone(GetLastError())) lost_.store(true);
        return Buffered();
    }
    readPending_ = true;  // ended at once, or later: Collect finds out
    NoteStarter();
    return Collect() && Buffered();
}

void ComPort::NoteStarter() {
    const DWORD id = GetCurrentThreadId();
    // The same id with the handle still open is the same thread: nothing to change.
    if (readStarter_ != nullptr && readStarterId_ == id) return;
    if (readStarter_ != nullptr) CloseHandle(readStarter_);
    readStarter_ = OpenThread(SYNCHRONIZE, FALSE, id);
    readStarterId_ = id;
}

bool ComPort::Collect() {
    if (!readPending_) return true;
    DWORD n = 0;
    if (!GetOverlappedResult(handle_, &readOverlapped_, &n, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        readPending_ = false;
        // Windows cancels the I/O of a thread that ends, so a read that another thread started
        // may have ended with that thread: it is started again (a device that has gone fails
        // that new read). Otherwise nothing cancels it but the close, and any error, an abort
        // too (some drivers abort what is pending when their device goes), is the end of the
        // line. Only a read this very thread started is known not to have ended with its
        // thread: the starter's handle is held, so its id is no other thread's; without the
        // handle nothing is known, and the read is started again.
        const bool ownRead = readStarter_ != nullptr && readStarterId_ == GetCurrentThreadId();
        if (error != ERROR_OPERATION_ABORTED || ownRead) lost_.store(true);
        return true;
    }
    readPending_ = false;
    if (n == 0) {
        // A read without time-outs that ends with nothing: the device says it has no more.
        lost_.store(true);
        return true;
    }
    if (head_ == tail_) head_ = tail_ = 0;
    buffer_[tail_++] = readByte_;
    TakeHeld();
    return true;
}

void ComPort::TakeHeld() {
    if (head_ > 0) {
        std::memmove(buffer_, buffer_ + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return;
    const DWORD count = std::min<DWORD>(status.cbInQue, static_cast<DWORD>(sizeof buffer_ - tail_));
    if (count == 0) return;
    readOverlapped_ = OVERLAPPED{};
    readOverlapped_.hEvent = readEvent_;
    DWORD n = 0;
    if (!ReadFile(handle_, buffer_ + tail_, count, nullptr, &readOverlapped_)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            if (IsGone(GetLastError())) lost_.store(true);
            return;
        }
        // With the read lock held, which the monitor's wait takes too: a close ends this wait
        // at once. A cancelled read does not: the monitor's wait comes here too, and must not
        // take a cancel that is meant for a transaction's read.
        if (WaitFor(readEvent_, kTakeHeldMs) != 1) CancelIoEx(handle_, &readOverlapped_);
    }
    if (!GetOverlappedResult(handle_, &readOverlapped_, &n, TRUE) && IsGone(GetLastError())) {
        lost_.store(true);
    }
    tail_ += n;
}

size_t ComPort::Take(uint8_t *out, size_t count) {
    const size_t n = std::min(count, tail_ - head_);
    std::memcpy(out, buffer_ + head_, n);
    head_ += n;
    return n;
}

bool ComPort::Fill(int waitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(readLock_);
            if (StartRead() || Buffered()) return true;
            if (!readPending_ && (StartRead() || Buffered())) return true;  // one ended above
            if (Lost()) return false;
        }
        const int waitLeft = RemainingMs(deadline);
        if (waitLeft == 0 || WaitForInput(readEvent_, waitLeft) <= 0) return false;
    }
}

bool ComPort::ArmReadable(HANDLE &event) {
    std::lock_guard<std::mutex> guard(readLock_);
    if (Buffered() || StartRead()) return true;
    if (!readPending_ && StartRead()) return true;  // the one pending ended with its thread
    event = Lost() ? nullptr : readEvent_;
    return false;
}

void ComPort::OnReadable() {
    std::lock_guard<std::mutex> guard(readLock_);
    Collect();
}

int32_t ComPort::Read(void *buffer, int32_t count) {
    if (count <= 0) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const auto deadline = DeadlineAfter(timeouts_.readConstant);
    size_t got = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(readLock_);
            got += Take(out + got, static_cast<size_t>(count) - got);
        }
        if (got == static_cast<size_t>(count) || Lost()) break;
        if (!Fill(RemainingMs(deadline))) break;
    }
    return static_cast<int32_t>(got);
}

int32_t ComPort::ReadAvailable(void *buffer, int32_t count, int32_t waitMs) {
    if (count <= 0) return 0;
    if (!Fill(waitMs > 0 ? waitMs : 0)) return 0;
    std::lock_guard<std::mutex> guard(readLock_);
    return static_cast<int32_t>(Take(static_cast<uint8_t *>(buffer), static_cast<size_t>(count)));
}

void ComPort::DiscardInput() {
    std::lock_guard<std::mutex> guard(readLock_);
    Collect();  // a byte that has come already is dropped with the rest
    head_ = tail_ = 0;
    PurgeComm(handle_, PURGE_RXCLEAR);
}

int32_t ComPort::Write(const void *bytes, int32_t count) {
    if (count <= 0 || Lost()) return 0;
    const auto deadline = DeadlineAfter(timeouts_.writeConstant);
    writeOverlapped_ = OVERLAPPED{};
    writeOverlapped_.hEvent = writeEvent_;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), nullptr, &writeOverlapped_)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            if (IsGone(GetLastError())) lost_.store(true);
            return 0;
        }
        // The time-out, or a close: the line keeps what it took.
        if (WaitFor(writeEvent_, RemainingMs(deadline)) != 1) {
            CancelIoEx(handle_, &writeOverlapped_);
        }
    }
    DWORD n = 0;
    if (!GetOverlappedResult(handle_, &writeOverlapped_, &n, TRUE) && IsGone(GetLastError())) {
        lost_.store(true);
    }
    return static_cast<int32_t>(n);
}

}  // namespace

std::unique_ptr<Port> OpenTtyPort(const char *name) {
    auto port = std::make_unique<ComPort>();
    if (!port->Open(name)) return nullptr;
    return port;
}

}  // namespace tarvo
