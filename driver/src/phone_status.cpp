// What the phone says of itself and of its network, one command after the other.
#include <algorithm>
#include <cstring>

#include "command_engine.h"
#include "operations.h"
#include "status_answers.h"

namespace tarvo {
namespace {

constexpr int32_t kStatusTimeoutMs = 2000;

void Mark(PhoneStatus &status, PhoneStatusField field) {
    status.known |= uint32_t{1} << field;
}

}  // namespace

int32_t QueryPhoneStatus(CellContext &cell, PhoneStatus *out) {
    if (out == nullptr || out->size < offsetof(PhoneStatus, manufacturer)) return 0;
    if (cell.callState.load() == kDialling) return 0;

    PhoneStatus status{};
    status.operatorFormat = -1;
    status.rssi = -1;
    status.signalDbm = -1;
    status.bitErrorRate = -1;
    status.registration = -1;
    status.batteryLevel = -1;
    status.batteryCharging = -1;

    std::lock_guard<CellLock> guard(cell.lock);
    // A dial that went out meanwhile must not have its result answered by these commands.
    if (cell.callState.load() == kDialling) return 0;
    char answer[512];
    size_t received = 0;
    // The answer of one command when the phone accepts it.
    const auto ask = [&](const char *command) {
        return ExecCommand(*cell.link, command, answer, sizeof answer, kOkOrError, kStatusTimeoutMs,
                           kStatusTimeoutMs, &received) == ResultOk;
    };
    // The identity: each command's text alone (some phones put its name before it).
    const struct {
        const char *command;
        const char *prefix;
        char *field;
        size_t size;
        PhoneStatusField known;
    } identity[] = {
        {"AT+CGMI\r", "+CGMI:", status.manufacturer, sizeof status.manufacturer,
         StatusFieldManufacturer},
        {"AT+CGMM\r", "+CGMM:", status.model, sizeof status.model, StatusFieldModel},
        {"AT+CGSN\r", "+CGSN:", status.imei, sizeof status.imei, StatusFieldImei},
        {"AT+CIMI\r", "+CIMI:", status.imsi, sizeof status.imsi, StatusFieldImsi},
    };
    for (const auto &item : identity) {
        if (ask(item.command) && ParseInformationText(answer, received, item.command, item.prefix,
                                                      item.field, item.size)) {
            Mark(status, item.known);
        }
    }
    if (ask("AT+CGMR\r") &&
        ParseRevision(answer, received, "AT+CGMR\r", status.revision, sizeof status.revision)) {
        Mark(status, StatusFieldRevision);
    }
    if (ask("AT+CNUM\r") &&
        ParseOwnNumber(answer, received, status.ownNumber, sizeof status.ownNumber)) {
        Mark(status, StatusFieldOwnNumber);
    }
    int32_t rssi;
    int32_t ber;
    if (ask("AT+CSQ\r") && ParseSignal(answer, received, rssi, ber)) {
        // 99 is the phone's "not known"; TS 27.007 maps rssi 0 to 31 onto -113 to -51 dBm.
        if (rssi >= 0 && rssi <= 31) {
            status.rssi = rssi;
            status.signalDbm = -113 + 2 * rssi;
            Mark(status, StatusFieldSignal);
        }
        if (ber >= 0 && ber <= 7) {
            status.bitErrorRate = ber;
            Mark(status, StatusFieldBitErrorRate);
        }
    }
    if (ask("AT+CREG?\r") && ParseRegistration(answer, received, status.registration)) {
        Mark(status, StatusFieldRegistration);
    }
    if (ask("AT+COPS?\r") && ParseOperator(answer, received, status.operatorName,
                                           sizeof status.operatorName, status.operatorFormat)) {
        Mark(status, StatusFieldOperator);
    }
    if (ask("AT+CBC\r") &&
        ParseBattery(answer, received, status.batteryCharging, status.batteryLevel)) {
        Mark(status, StatusFieldBattery);
    }

    const uint32_t size = std::min<uint32_t>(out->size, sizeof status);
    status.size = size;
    std::memcpy(out, &status, size);
    return 1;
}

}  // namespace tarvo
