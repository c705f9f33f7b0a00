// Any bytes as an answer or an unsolicited line: every parser must stay inside its input, and
// what it hands on must be what the commands built from it can carry safely.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "answers.h"
#include "status_answers.h"

namespace {

// Feeds one input to each answer parser in turn and traps as soon as a result breaks its promise.
// Results are checked only when a parser reports success, since its outputs mean nothing
// otherwise. Storage names and indexes are also put into the AT commands they would be used in,
// and those must stay a single command. The parsers share the same bytes but depend on no order
// among themselves.
void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Needs a terminated name, because strlen runs before the length is judged.
bool IsPlainStorageName(const char *name) {
    const size_t length = std::strlen(name);
    return tarvo::IsStorageName(name, length);
}

// The characters a command built from parsed text may hold: nothing that ends it early or
// starts another one.
bool IsSafeCommand(const char *command, const char *expectedStart) {
    // The fixed start is compared as a whole and then skipped, because its '+' and '=' would fail
    // the character test below.
    if (std::strncmp(command, expectedStart, std::strlen(expectedStart)) != 0) return false;
    const size_t length = std::strlen(command);
    // Also catches a command cut short by snprintf, which would have lost its closing '\r'.
    if (length == 0 || command[length - 1] != '\r') return false;
    // Stops one short of the end, so the closing '\r' is the only one allowed; an earlier one
    // would end the command and start another.
    for (size_t i = std::strlen(expectedStart); i + 1 < length; ++i) {
        const char c = command[i];
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '"';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly the input's length and no terminator, so that AddressSanitizer sees
    // any read past the end.
    const std::unique_ptr<char[]> owned(new char[size == 0 ? 1 : size]);
    std::memcpy(owned.get(), data, size);
    const char *text = owned.get();

    StorageInfo storages[tarvo::kMaxStorages];
    // Fills the array with non-zero bytes, so a name left unterminated or a count left unset fails
    // the checks below.
    std::memset(storages, 0x55, sizeof storages);
    const int32_t count = tarvo::ParseStorageList(text, size, storages);
    Check(count >= 0 && count <= tarvo::kMaxStorages);
    for (int32_t i = 0; i < count; ++i) {
        // The terminator is tested first, and && then keeps strlen inside the name.
        Check(storages[i].name[3] == '\0' && IsPlainStorageName(storages[i].name));
        Check(storages[i].used == 0 && storages[i].total == 0);
        char command[32];
        std::snprintf(command, sizeof command, "AT+CPMS=\"%s\"\r", storages[i].name);
        Check(IsSafeCommand(command, "AT+CPMS="));
    }

    int32_t used = -1;
    int32_t total = -1;
    if (tarvo::ParseStorageCounts(text, size, used, total)) Check(used >= 0 && total >= 0);

    size_t start = 0;
    size_t length = 0;
    if (tarvo::FindPduLine(text, size, start, length)) {
        // Written as a subtraction after start <= size, because start + length could wrap around
        // and pass.
        Check(length > 0 && start <= size && length <= size - start);
        for (size_t i = 0; i < length; ++i) {
            const char c = text[start + i];
            Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
        }
    }

    int32_t reference = -1;
    if (tarvo::ParseMessageReference(text, size, reference)) Check(reference >= 0);

    int32_t state = -1;
    // The state is examined only for Listed; other outcomes needn't have set it.
    if (tarvo::ParseCallState(text, size, state) == tarvo::CallListing::Listed) {
        Check(state >= 0);
    }

    tarvo::MessageLocation announced;
    std::memset(&announced, 0x55, sizeof announced);
    if (tarvo::ParseAnnouncement(text, size, announced)) {
        Check(IsPlainStorageName(announced.storage) && announced.index >= 0);
        char command[32];
        std::snprintf(command, sizeof command, "AT+CPMS=\"%s\"\r", announced.storage);
        Check(IsSafeCommand(command, "AT+CPMS="));
        // A negative index would print a '-', which IsSafeCommand refuses.
        std::snprintf(command, sizeof command, "AT+CMGR=%d\r", announced.index);
        Check(IsSafeCommand(command, "AT+CMGR="));
    }

    if (tarvo::ParseCallerNumber(text, size, start, length)) {
        // The number excludes its quotes, which must lie just outside it and inside the input. For
        // "123" at the very beginning, start is 1, length is 3 and the closing quote is at 4, so
        // size must be at least 5.
        Check(start >= 1 && start + length < size && text[start - 1] == '"' &&
              text[start + length] == '"');
        Check(std::memchr(text + start, '"', length) == nullptr);
    }

    const char *found = tarvo::FindText(text, size, "+CMGR:");
    if (found != nullptr) {
        // The 6 is the length of "+CMGR:"; the whole match has to fit, not just its first byte.
        Check(found >= text && static_cast<size_t>(found - text) + 6 <= size);
        Check(std::memcmp(found, "+CMGR:", 6) == 0);
    }
    // The status parsers: texts stay inside their fields, terminated, free of control bytes.
    char field[24];
    // Checks the last byte first, so the loop is sure to end inside the field. The cast matters
    // where char is signed: bytes from 0x80 up would be negative there and be taken for control
    // bytes.
    const auto clean = [&] {
        Check(field[sizeof field - 1] == '\0');
        for (const char *c = field; *c != '\0'; ++c) {
            Check(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F);
        }
    };
    if (tarvo::ParseInformationText(text, size, "AT+CGMI\r", "+CGMI:", field, sizeof field))
        clean();
    if (tarvo::ParseRevision(text, size, "AT+CGMR\r", field, sizeof field)) clean();
    if (tarvo::ParseOwnNumber(text, size, field, sizeof field)) clean();
    int32_t first = -1;
    int32_t second = -1;
    if (tarvo::ParseOperator(text, size, field, sizeof field, first)) {
        clean();
        Check(first >= 0 && first <= 2);
    }
    if (tarvo::ParseSignal(text, size, first, second)) Check(first >= 0 && second >= 0);
    if (tarvo::ParseRegistration(text, size, first)) Check(first >= 0 && first <= 5);
    // Only the second value has a range to check here, 0 to 100.
    if (tarvo::ParseBattery(text, size, first, second)) Check(second >= 0 && second <= 100);
    return 0;
}
