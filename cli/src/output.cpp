/*
 * Turns events, stored messages, phone status and command answers into output, building a JSON
 * object and a text for people side by side. The Printer methods fill both, partly through the
 * Describe helpers, and hand them to print, which writes one of the two, flushes and checks the
 * stream. Phone text comes in code page 1251: FieldText makes it UTF-8 for the JSON fields, and
 * message bodies, numbers and answers also pass through Printable for the text. The Describe
 * helpers append to the text they are given, so a caller can put a prefix there first.
 */
#include "output.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exit_codes.h"
#include "platform.h"
#include "tarvo_text/cp1251.h"

namespace tarvo::cli {
namespace {

// The JSON name and the words for people of a call's outcome.
struct Name {
    // Both members point at string literals, so a Name is copied and returned freely and nobody
    // frees anything.
    const char *json;
    const char *text;
};

// The number itself is in neither string. Printer::event writes it as "code", so a value that
// falls to the default can still be identified in the JSON line.
Name CallResultName(int64_t value) {
    switch (value) {
        case CallSuccess:
            // The phone took the dial; the far end may still be ringing.
            return {"success", "dialling: the phone has placed the call"};
        case CallCancelled:
            return {"cancelled", "call hung up"};
        case CallError:
            return {"error", "call failed (ERROR)"};
        case CallBusy:
            return {"busy", "busy"};
        case CallServiceError:
            return {"service-error", "no dial tone"};
        case CallRemoteCancelled:
            return {"remote-cancelled", "call ended by the other side"};
        case CallNoAnswer:
            return {"no-answer", "no answer"};
        default:
            return {"unknown", "unknown call result"};
    }
}

// The caller prints the number beside the word, so a status outside the list, say 9, reads "call
// status: unknown (9)".
const char *CallStatusName(int64_t value) {
    switch (value) {
        case StatusActive:
            return "active";
        case StatusHeld:
            return "held";
        case StatusDialing:
            return "dialing";
        case StatusProcessing:
            return "alerting";
        case StatusIncoming:
            return "incoming";
        case StatusWaiting:
            return "waiting";
        default:
            return "unknown";
    }
}

// Describe handles type 2 before it gets here, so "report" can come out of this function just for
// a joined message that carries that type.
const char *MessageTypeName(int32_t type) {
    switch (type) {
        case 0:
            return "deliver";
        case 1:
            return "submit";
        case 2:
            return "report";
        default:
            return "unknown";
    }
}

// Whether the phone told `field`: its bit is set and the driver filled the bytes that hold it
// (a driver with a shorter record fills fewer).
bool Told(const PhoneStatus &status, PhoneStatusField field) {
    // End offset of the member that must lie within the filled bytes. A field without a case here
    // keeps 0 and is then decided by its bit alone.
    std::size_t end = 0;
    switch (field) {
        case StatusFieldManufacturer:
            end = offsetof(PhoneStatus, manufacturer) + sizeof status.manufacturer;
            break;
        case StatusFieldModel:
            end = offsetof(PhoneStatus, model) + sizeof status.model;
            break;
        case StatusFieldRevision:
            end = offsetof(PhoneStatus, revision) + sizeof status.revision;
            break;
        case StatusFieldImei:
            end = offsetof(PhoneStatus, imei) + sizeof status.imei;
            break;
        case StatusFieldImsi:
            end = offsetof(PhoneStatus, imsi) + sizeof status.imsi;
            break;
        case StatusFieldOwnNumber:
            end = offsetof(PhoneStatus, ownNumber) + sizeof status.ownNumber;
            break;
        case StatusFieldSignal:
            end = offsetof(PhoneStatus, signalDbm) + sizeof status.signalDbm;
            break;
        case StatusFieldBitErrorRate:
            end = offsetof(PhoneStatus, bitErrorRate) + sizeof status.bitErrorRate;
            break;
        case StatusFieldRegistration:
            end = offsetof(PhoneStatus, registration) + sizeof status.registration;
            break;
        case StatusFieldOperator:
            end = offsetof(PhoneStatus, operatorFormat) + sizeof status.operatorFormat;
            break;
        case StatusFieldBattery:
            end = offsetof(PhoneStatus, batteryCharging) + sizeof status.batteryCharging;
            break;
    }
    // Both tests are needed: the bit says the phone gave a value, the size says the driver's
    // record reaches far enough to hold it. The enumerator is the bit's position, so a field with
    // value 3 is tested with mask 8. A new field needs a case above, or its length goes unchecked.
    return (status.known & (uint32_t{1} << field)) != 0 && status.size >= end;
}

// +CREG <stat> (TS 27.007).
Name RegistrationName(int32_t value) {
    switch (value) {
        case RegistrationNone:
            return {"none", "none (not registered, not searching)"};
        case RegistrationHome:
            return {"home", "home"};
        case RegistrationSearching:
            return {"searching", "searching (not registered)"};
        case RegistrationDenied:
            return {"denied", "denied"};
        case RegistrationRoaming:
            return {"roaming", "roaming"};
        default:
            return {"unknown", "unknown to the phone"};
    }
}

// +COPS <format>: how the operator is named.
Name OperatorFormatName(int32_t value) {
    switch (value) {
        case 0:
            return {"long", ""};
        case 1:
            return {"short", " (short name)"};
        case 2:
            return {"numeric", " (MCC and MNC)"};
        default:
            return {"unknown", ""};
    }
}

// +CBC <bcs>: where the phone's power comes from; null for a value TS 27.007 does not name.
const Name *PowerName(int32_t value) {
    static constexpr Name kNames[] = {{"battery", "on battery"},
                                      {"external", "on external power"},
                                      {"no-battery", "no battery"},
                                      {"fault", "power fault"}};
    // The value indexes the table, so the order of the entries is the meaning of the codes: 2
    // gives "no-battery". The range test keeps a negative or larger value from reading outside it.
    // The table is static, so the pointer stays valid after the return.
    return value >= 0 && value < 4 ? &kNames[value] : nullptr;
}

// The signal for people: "-73 dBm (rssi 20), bit error rate 0".
std::string SignalText(const PhoneStatus &status) {
    // Strength and error rate are told separately, so one can be known without the other.
    const bool signal = Told(status, StatusFieldSignal);
    const bool ber = Told(status, StatusFieldBitErrorRate);
    std::string text = "unknown";
    if (signal) {
        // TS 27.007: rssi 0 is -113 dBm or less, 31 is -51 dBm or more.
        text = std::to_string(status.signalDbm) + " dBm";
        if (status.rssi == 0) text += " or less";
        if (status.rssi == 31) text += " or more";
        text += " (rssi " + std::to_string(status.rssi) + ")";
    }
    // With just the error rate known this gives "unknown, bit error rate 3", and with just the
    // strength "-73 dBm (rssi 20), bit error rate unknown". With neither, the text stays a plain
    // "unknown".
    if (signal || ber) {
        text += ", bit error rate " + (ber ? std::to_string(status.bitErrorRate) : "unknown");
    }
    return text;
}

// The fields of a message (not a report) and its line for people, without time or place.
// `note` goes into the parenthesis after the number: which part of a long message it is.
void DescribeMessage(int32_t type, const std::string &number, const std::string &body,
                     int32_t messageRef, const std::string &note, Json &object, std::string &text) {
    // The public callers put a null "kind" in first. Assigning it here replaces the value in
    // place, so the field keeps its position at the front.
    object["kind"] = "message";
    object["type"] = MessageTypeName(type);
    object["number"] = number;
    object["text"] = body;
    std::string details = note;
    // Only a sent message has a reference worth showing, since a later report is matched by it.
    // For reference 12 and a part note the parenthesis becomes "(reference 12; part 1 of 2, ...)".
    if (type == 1) {
        object["reference"] = messageRef;
        details = "reference " + std::to_string(messageRef) + (note.empty() ? "" : "; " + note);
    }
    // Appended, not assigned: the caller may already have written a storage place or the word
    // "incomplete". The parenthesis is left out when there is neither a reference nor a note.
    // Number and body are escaped here, while the JSON fields above keep them unescaped.
    text += (type == 1 ? "sent message to " : "message from ") + Printable(number) +
            (details.empty() ? "" : " (" + details + ")") + ": " + Printable(body);
}

// The fields of a record, and its line for people (without time or place); `part`, when given
// and filled, says which part of a long message the record is.
void Describe(const SmsRecord &record, Json &object, std::string &text,
              const SmsPartInfo *part = nullptr) {
    const std::string number = FieldText(record.number, sizeof record.number);
    // A report has no body and is never a part, so it gets its own fields and returns before the
    // part information is looked at.
    if (record.type == 2) {
        object["kind"] = "report";
        object["number"] = number;
        object["reference"] = record.messageRef;
        object["status"] = record.status;
        // Strictly status 0. Status 1, forwarded without confirmation, gives false here although
        // its "meaning" is no failure.
        object["delivered"] = record.status == 0;
        object["meaning"] = ReportMeaning(record.status);
        text += "report for " + Printable(number) + ": reference " +
                std::to_string(record.messageRef) + ", " + ReportMeaning(record.status) +
                " (status " + std::to_string(record.status) + ")";
        return;
    }
    // A caller may pass a part record that was not filled in. Zero parts marks it, and the message
    // is then shown as an ordinary one.
    const bool isPart = part != nullptr && part->parts > 0;
    std::string note;
    if (isPart) {
        note = "part " + std::to_string(part->part) + " of " + std::to_string(part->parts) +
               ", concatenation reference " + std::to_string(part->reference);
    }
    DescribeMessage(record.type, number, FieldText(record.text, sizeof record.text),
                    record.messageRef, note, object, text);
    // The part fields follow those of the message, so a single message has none of them in its
    // JSON line.
    if (!isPart) return;
    object["concatenation_reference"] = part->reference;
    object["part"] = part->part;
    object["parts"] = part->parts;
}

// The fields of a long message's joined parts and its line for people, without time; an
// incomplete one is said so, with the parts that came.
void DescribeJoined(const JoinedMessage &message, Json &object, std::string &text) {
    // The note lists what came: "3 parts" for a complete message, "parts 1, 3 of 3" when the
    // second is absent, "part 2 of 3" when a single one came. The concatenation reference follows
    // in each case.
    std::string note;
    if (message.complete) {
        note = std::to_string(message.parts) + " parts";
    } else {
        // Written before DescribeMessage appends its part, so that the line reads "incomplete
        // message from ...".
        text += "incomplete ";
        note = message.came.size() == 1 ? "part " : "parts ";
        for (std::size_t i = 0; i < message.came.size(); ++i) {
            note += (i == 0 ? "" : ", ") + std::to_string(message.came[i].part);
        }
        note += " of " + std::to_string(message.parts);
    }
    note += ", concatenation reference " + std::to_string(message.reference);
    DescribeMessage(message.type, FieldText(message.number.data(), message.number.size()),
                    FieldText(message.text.data(), message.text.size()), message.messageRef, note,
                    object, text);
    // Made as arrays from the start, so that a message with no parts gives [] and not null.
    Json received = Json::array();
    Json locations = Json::array();
    for (const JoinedMessage::Location &location : message.came) {
        received.push_back(location.part);
        locations.push_back(
            {{"part", location.part}, {"storage", location.storage}, {"index", location.index}});
    }
    object["concatenation_reference"] = message.reference;
    object["parts"] = message.parts;
    object["received"] = received;
    object["complete"] = message.complete;
    object["locations"] = locations;
}

// The message the driver reports with EventLongSms.
JoinedMessage Joined(const LongSmsRecord &record) {
    // Number and text are copied in the driver's code page, because DescribeJoined converts them
    // later. Converting them here as well would garble them. The storage names are converted here,
    // since DescribeJoined puts them into the JSON as they are.
    JoinedMessage message;
    message.type = record.type;
    // The length is bounded by the field's width, so a field filled to its last byte without a
    // terminator is not read past its end.
    message.number.assign(record.number, ::strnlen(record.number, sizeof record.number));
    message.text.assign(record.text, ::strnlen(record.text, sizeof record.text));
    message.reference = record.reference;
    message.parts = record.parts;
    message.complete = record.complete != 0;
    // The count comes from the driver's record and bounds a walk over a fixed array, so it is
    // clamped. A negative count gives no slots. message.parts keeps the count as reported.
    const int slots = std::clamp(record.parts, 0, CellLongPartsMax);
    for (int n = 0; n < slots; ++n) {
        const SmsLocation &location = record.locations[n];
        // Both must be empty for a slot to count as absent: index 0 together with a storage name
        // is still a part that came.
        if (location.index == 0 && location.storage[0] == '\0') continue;  // did not come
        message.came.push_back(
            {n + 1,
             FieldText(location.storage, ::strnlen(location.storage, sizeof location.storage)),
             location.index});
    }
    return message;
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // LocalTime fills both the broken-down time and the offset, in seconds east of UTC, so the two
    // belong to the same moment even around a change of summer time.
    std::tm local{};
    long offset = 0;
    LocalTime(seconds, local, offset);
    char stamp[40];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // ISO 8601's extended form, which the date carries: +03:00.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    // The sign is written separately and the minutes are taken from the absolute offset, so that
    // neither number carries a minus: -12600 seconds is 210 minutes and gives "-03:30", 10800
    // gives "+03:00". strftime's count is where this text starts.
    n +=
        static_cast<std::size_t>(std::snprintf(stamp + n, sizeof stamp - n, "%c%02ld:%02ld",
                                               offset < 0 ? '-' : '+', minutes / 60, minutes % 60));
    return std::string(stamp, n);
}

// The tests run from low to high and each relies on those before it. "completed" is reached from 3
// to 0x1F, "failed" from 0x40 to 0x5F, and 0x60 to 0x7F is the group where the service centre has
// given up. Moving a test changes the meaning of a whole range.
std::string ReportMeaning(int status) {
    // TP-ST, TS 23.040 9.2.3.15.
    if (status == 0) return "delivered";
    if (status == 1) return "forwarded, delivery not confirmed";
    if (status == 2) return "replaced by the service centre";
    if (status < 0x20) return "completed";
    if (ReportIsInterim(status)) return "not yet delivered, the service centre is still trying";
    if (status < 0x60) return "failed";
    if (status < 0x80) return "failed, the service centre has stopped trying";
    return "unknown status";
}

bool ReportIsInterim(int status) {
    return status >= 0x20 && status < 0x40;
}

// Works byte by byte on UTF-8. Bytes from 0x80 up are copied, so letters outside ASCII stay whole,
// except for the two-byte C1 controls, which some terminals obey like escape sequences. Line
// breaks are escaped too, which keeps a message with several lines on one output line.
std::string Printable(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // C1 controls (U+0080 to U+009F) are two bytes, C2 80 to C2 9F.
        const bool c1 =
            byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (byte >= 0x20 && byte != 0x7F && !c1) {
            out += utf8[i];
            continue;
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            // For C2 9B the second byte equals the code point U+009B, so it is printed as \x9B.
            // The increment skips that byte. Without it the loop would copy it alone and leave
            // broken UTF-8.
            const unsigned code = c1 ? static_cast<unsigned char>(utf8[++i]) : byte;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            out += escaped;
        }
    }
    return out;
}

std::string FieldText(const char *field, std::size_t width) {
    return text::FromCp1251(field, width);
}

// The common end of all the Printer's output. Both forms are passed in whatever the mode, so
// callers need not ask which one is wanted.
void Printer::print(const Json &object, const std::string &text) {
    if (json_) {
        // Texts are UTF-8 made from code page 1251, so replacing never happens; it only
        // guards the output against a fault elsewhere.
        out_ << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
        out_ << text << '\n';
    }
    // The flush comes before the test because a write into the buffer can succeed with the reader
    // already gone. The failure shows when the bytes are really passed on.
    out_.flush();
    if (!out_) throw Failure(kExitRefused, "standard output is closed");
}

// The time goes into the object at once but is put before the text at the end, so the cases below
// write their text without it.
void Printer::event(const Event &event) {
    const std::string time = IsoTime(event.time);
    Json object;
    object["kind"] = nullptr;  // filled in below; first in the line
    object["time"] = time;
    std::string text;
    switch (event.code) {
        case EventCallerId: {
            // The event's number is still in the driver's code page. An empty one stays an empty
            // string in JSON, while the text says that it was withheld.
            const std::string number = FieldText(event.number.c_str(), event.number.size());
            object["kind"] = "caller";
            object["number"] = number;
            text = number.empty() ? "caller: number withheld" : "caller " + Printable(number);
            break;
        }
        case EventRing:
            object["kind"] = "ring";
            text = "ring";
            break;
        case EventCallResult: {
            const Name name = CallResultName(event.value);
            object["kind"] = "call-result";
            object["result"] = name.json;
            object["code"] = event.value;
            text = name.text;
            break;
        }
        case EventCallStatus: {
            const char *name = CallStatusName(event.value);
            object["kind"] = "call-status";
            object["status"] = name;
            object["code"] = event.value;
            // An answered call gets its own wording because it is the change a person waits for.
            // The JSON line has the same shape for every status.
            text = event.value == StatusActive ? std::string("answered: the call is active (0)")
                                               : std::string("call status: ") + name + " (" +
                                                     std::to_string(event.value) + ")";
            break;
        }
        case EventSms:
            Describe(event.record, object, text);
            break;
        case EventLongSms:
            // The record is optional. Without one the event is still printed, under its code, so
            // that it does not vanish unseen.
            if (event.joined) {
                DescribeJoined(Joined(*event.joined), object, text);
                break;
            }
            object["kind"] = "unknown-event";  // the driver gave no record
            object["code"] = event.code;
            text = "long message without its record";
            break;
        case EventLineLost:
            object["kind"] = "line-lost";
            text = "the line to the phone was lost";
            break;
        // This entry stands for events that were lost, and its value is how many, which a script
        // can use to notice a gap.
        case kEventsDropped:
            object["kind"] = "dropped";
            object["count"] = event.value;
            text = std::to_string(event.value) + (event.value == 1 ? " event" : " events") +
                   " dropped: the phone reported faster than they could be shown";
            break;
        // A code with no case above is passed on with its value instead of being dropped or ending
        // the run.
        default:
            object["kind"] = "unknown-event";
            object["code"] = event.code;
            object["value"] = event.value;
            text = "unknown event " + std::to_string(event.code);
            break;
    }
    print(object, time + " " + text);
}

void Printer::stored(const std::string &storage, int index, const SmsRecord &record,
                     const SmsPartInfo *part) {
    Json object;
    object["kind"] = nullptr;  // filled in by Describe; first in the line
    object["storage"] = storage;
    object["index"] = index;
    // The place comes first, as in "SM 4: message from ...", and Describe appends the rest.
    std::string text = storage + " " + std::to_string(index) + ": ";
    Describe(record, object, text, part);
    print(object, text);
}

void Printer::stored(const std::string &storage, const JoinedMessage &message) {
    Json object;
    object["kind"] = nullptr;  // filled in by DescribeJoined; first in the line
    object["storage"] = storage;
    // The first part that came stands for the message where one location is looked for.
    object["index"] = message.came.empty() ? 0 : message.came.front().index;
    std::string text = storage + " ";
    // Lists the index of every part that came, so parts at 3 and 7 read "SM 3, 7: ...".
    for (std::size_t i = 0; i < message.came.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(message.came[i].index);
    }
    text += ": ";
    DescribeJoined(message, object, text);
    print(object, text);
}

void Printer::status(const PhoneStatus &status) {
    Json object{{"kind", "status"}};
    std::string text;
    // Puts a line break before each line except the first. print adds the last one, so the text
    // must not end with its own.
    const auto line = [&](const char *label, const std::string &value) {
        if (!text.empty()) text += '\n';
        text += std::string(label) + ": " + value;
    };
    struct TextField {
        PhoneStatusField field;
        const char *json;
        const char *label;
        const char *value;
        std::size_t width;
    };
    const TextField texts[] = {
        {StatusFieldManufacturer, "manufacturer", "maker", status.manufacturer,
         sizeof status.manufacturer},
        {StatusFieldModel, "model", "model", status.model, sizeof status.model},
        {StatusFieldRevision, "revision", "revision", status.revision, sizeof status.revision},
        {StatusFieldImei, "imei", "IMEI", status.imei, sizeof status.imei},
        {StatusFieldImsi, "imsi", "IMSI", status.imsi, sizeof status.imsi},
        {StatusFieldOwnNumber, "own_number", "own number", status.ownNumber,
         sizeof status.ownNumber},
    };
    for (const TextField &field : texts) {
        // A field the phone did not tell is absent from the JSON, while people see it as
        // "unknown". A field told as empty is different: it is there, with an empty string.
        if (!Told(status, field.field)) {
            line(field.label, "unknown");
            continue;
        }
        const std::string value = FieldText(field.value, field.width);
        object[field.json] = value;
        line(field.label, Printable(value));
    }

    if (Told(status, StatusFieldSignal)) {
        // The raw rssi and the dBm value go out together, under the single test for the signal
        // field.
        object["rssi"] = status.rssi;
        object["signal_dbm"] = status.signalDbm;
    }
    if (Told(status, StatusFieldBitErrorRate)) object["bit_error_rate"] = status.bitErrorRate;
    line("signal", SignalText(status));

    if (Told(status, StatusFieldRegistration)) {
        const Name name = RegistrationName(status.registration);
        object["registration"] = name.json;
        line("registration", name.text);
    } else {
        line("registration", "unknown");
    }

    if (Told(status, StatusFieldOperator)) {
        const std::string name = FieldText(status.operatorName, sizeof status.operatorName);
        const Name format = OperatorFormatName(status.operatorFormat);
        object["operator"] = name;
        object["operator_format"] = format.json;
        line("operator", Printable(name) + format.text);
    } else {
        line("operator", "unknown");
    }

    if (Told(status, StatusFieldBattery)) {
        object["battery"] = status.batteryLevel;
        std::string value = std::to_string(status.batteryLevel) + " %";
        // A power source without a name costs just the "power" field and its words. The level is
        // still shown, as in "80 %".
        if (const Name *power = PowerName(status.batteryCharging)) {
            object["power"] = power->json;
            value += std::string(", ") + power->text;
        }
        line("battery", value);
    } else {
        line("battery", "unknown");
    }
    print(object, text);
}

void Printer::answer(const std::string &command, const AtAnswer &answer) {
    Json lines = Json::array();
    std::string text;
    // Serves both outputs at once: it adds the escaped line to the text and returns the unescaped
    // UTF-8 for the JSON, where dump does its own escaping. The order of the calls is therefore
    // the order of the lines.
    const auto add = [&](const std::string &bytes) {
        const std::string utf8 = FieldText(bytes.data(), bytes.size());
        if (!text.empty()) text += '\n';
        text += Printable(utf8);
        return utf8;
    };
    for (const std::string &line : answer.lines) lines.push_back(add(line));
    Json object{{"kind", "answer"}, {"command", command}, {"lines", lines}};
    switch (answer.result) {
        case AnswerResult::Ok:
            object["result"] = "ok";
            break;
        case AnswerResult::Error:
            object["result"] = "error";
            break;
        case AnswerResult::TimedOut:
            object["result"] = "timeout";
            break;
    }
    // Added last, so the final line also ends the text. When it is empty, as it may be after a
    // timeout, the field is left out and "result" alone tells the outcome.
    if (!answer.final.empty()) object["final"] = add(answer.final);
    // A phone that said nothing leaves no empty line among the answers for people.
    if (!json_ && text.empty()) return;
    print(object, text);
}

}  // namespace tarvo::cli
