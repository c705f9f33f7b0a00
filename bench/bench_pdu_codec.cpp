// Time per message of the PDU codec beside a floor: a plain loop that only turns the same
// hexadecimal text into bytes. Decoding should stay within a few times the floor, and nothing
// here may allocate: the "allocs" counter (per message) must read 0.
//
// The messages carry no user-data header, so the decoder's trace line on standard output
// stays out of the measured cases.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pdu_codec.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting every allocation of the program; the cases read the count around their loop. Kept
// out of line: inlined into a new-expression, GCC takes the free() for a mismatched delete.
[[gnu::noinline]] void *operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void *p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void *p, size_t) noexcept {
    std::free(p);
}

namespace {

std::string Repeat(const std::string &s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// A 160-character deliver in the 7-bit alphabet.
const std::string kGsm7Pdu = std::string("07919730071111F1")  // service centre +79037011111
                             + "04"                           // first octet: SMS-DELIVER
                             + "0B919701214365F7"             // TP-OA +79101234567
                             + "00"                           // TP-PID
                             + "00"                           // TP-DCS: 7-bit
                             + "42103121000021"               // TP-SCTS
                             + "A0"                           // TP-UDL: 160
                             + Repeat("61F1985C369FD1", 20)   // "abcdefgh" x 20
                             + "\r\n\r\nOK\r\n";

// A 70-character deliver in UCS2: Cyrillic letters.
const std::string kUcs2Pdu = std::string("07919730071111F1")           // service centre
                             + "04"                                    // first octet: SMS-DELIVER
                             + "0B919701214365F7"                      // TP-OA
                             + "00"                                    // TP-PID
                             + "08"                                    // TP-DCS: UCS2
                             + "42103121000021"                        // TP-SCTS
                             + "8C"                                    // TP-UDL: 140 octets
                             + Repeat("041F04400438043204350442", 11)  // Привет x 11
                             + "041F044004380432"                      // Прив: 70 units
                             + "\r\n\r\nOK\r\n";

// A delivery report.
const std::string kStatusPdu = std::string("07919730071111F1")  // service centre
                               + "06"                           // SMS-STATUS-REPORT
                               + "2A"                           // TP-MR
                               + "0B919701214365F7"             // TP-RA
                               + "42103121000021"               // TP-SCTS
                               + "42103121000521"               // TP-DT
                               + "00"                           // TP-ST: delivered
                               + "\r\n\r\nOK\r\n";

// Hexadecimal digit pairs to bytes, nothing else: no checks, no fields, no alphabet.
inline uint8_t Nibble(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

void Floor(benchmark::State &state, const std::string &pdu) {
    uint8_t bytes[512];
    for (auto _ : state) {
        const char *p = pdu.c_str();
        benchmark::DoNotOptimize(p);
        size_t n = 0;
        while (p[0] != '\r' && p[0] != '\0' && n < sizeof bytes) {
            bytes[n++] = static_cast<uint8_t>(Nibble(p[0]) << 4 | Nibble(p[1]));
            p += 2;
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
}

// Reports allocations per message over the measured loop.
class AllocationCount {
  public:
    explicit AllocationCount(benchmark::State &state) : state_(state), start_(allocations.load()) {}
    ~AllocationCount() {
        state_.counters["allocs"] = benchmark::Counter(
            static_cast<double>(allocations.load() - start_), benchmark::Counter::kAvgIterations);
    }
    AllocationCount(const AllocationCount &) = delete;
    AllocationCount &operator=(const AllocationCount &) = delete;

  private:
    benchmark::State &state_;
    long start_;
};

void Decode(benchmark::State &state, const std::string &pduText) {
    tarvo::SmsPdu pdu;
    SmsRecord record;
    const AllocationCount count(state);
    for (auto _ : state) {
        const char *text = pduText.c_str();
        benchmark::DoNotOptimize(text);
        tarvo::DecodePdu(text, pdu);
        tarvo::FillSmsRecord(pdu, record);
        benchmark::DoNotOptimize(record);
        benchmark::ClobberMemory();
    }
}

void Encode(benchmark::State &state, const std::string &message) {
    tarvo::SmsPdu pdu;
    char out[tarvo::kPduTextSize];
    const AllocationCount count(state);
    for (auto _ : state) {
        const char *text = message.c_str();
        benchmark::DoNotOptimize(text);
        tarvo::FillSubmitPdu(pdu, "79101234567", 1, 360, text);
        tarvo::EncodePdu(pdu, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

const std::string kGsm7Text = Repeat("abcdefgh", 20);
const std::string kUcs2Text = Repeat("\xCF\xF0\xE8\xE2\xE5\xF2", 12).substr(0, 70);  // Привет

BENCHMARK_CAPTURE(Floor, gsm7_160, kGsm7Pdu);
BENCHMARK_CAPTURE(Decode, gsm7_160, kGsm7Pdu);
BENCHMARK_CAPTURE(Encode, gsm7_160, kGsm7Text);
BENCHMARK_CAPTURE(Floor, ucs2_70, kUcs2Pdu);
BENCHMARK_CAPTURE(Decode, ucs2_70, kUcs2Pdu);
BENCHMARK_CAPTURE(Encode, ucs2_70, kUcs2Text);
BENCHMARK_CAPTURE(Floor, status_report, kStatusPdu);
BENCHMARK_CAPTURE(Decode, status_report, kStatusPdu);

}  // namespace
