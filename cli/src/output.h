// What the tool prints on standard output: one line per result or event, either text for
// people or one JSON object per line (--json), every object with a "kind" field. Errors go to
// standard error, never here.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "at_answer.h"
#include "event_queue.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

// JSON objects keep their fields in the order written: "kind" first.
using Json = nlohmann::ordered_json;

// The parts of one long message (TS 23.040 concatenation), joined: as the driver reports them
// (EventLongSms) or as read from a storage. Texts in code page 1251, as the driver gives them.
struct JoinedMessage {
    struct Location {
        int part = 0;  // from 1
        std::string storage;
        int index = 0;
    };
    int32_t type = 0;            // TP-MTI of its parts: 0 deliver, 1 submit
    std::string number;          // originator, or destination of a submit
    std::string text;            // the texts of the parts that came, in part order
    int32_t messageRef = 0;      // TP-MR of a submit's first part that came
    int reference = 0;           // the concatenation reference
    int parts = 0;               // parts in the set
    std::vector<Location> came;  // the parts that came, in part order
    bool complete = false;       // every part came
};

class Printer {
  public:
    Printer(std::ostream &out, bool json) : out_(out), json_(json) {}

    bool json() const { return json_; }

    // One result: `object` in JSON mode, `text` otherwise. Flushed at once, so that a script
    // reading line by line sees it when it happens. Throws Failure when standard output is
    // gone.
    void print(const Json &object, const std::string &text);
    // An event the phone reported, with the time it arrived.
    void event(const Event &event);
    // A message or report read from a storage; `part`, when given and filled, says which part
    // of a long message it is.
    void stored(const std::string &storage, int index, const SmsRecord &record,
                const SmsPartInfo *part = nullptr);
    // The parts of a long message read from `storage`, joined.
    void stored(const std::string &storage, const JoinedMessage &message);
    // What the phone says of itself and its network: one object of kind "status" with the
    // fields it told, or one line per field for people, those it did not tell as unknown.
    void status(const PhoneStatus &status);
    // The answer to one command of the user's (`command` as typed, in UTF-8).
    void answer(const std::string &command, const AtAnswer &answer);

  private:
    std::ostream &out_;
    bool json_;
};

// "2026-12-16T14:02:11+03:00": local time with its offset from UTC.
std::string IsoTime(std::chrono::system_clock::time_point time);

// A delivery report's TP-ST as words: "delivered", "still trying: ...", "failed: ...".
std::string ReportMeaning(int status);
// TP-ST 0x20 to 0x3F: the service centre has not given up; a later report follows.
bool ReportIsInterim(int status);

// Text from the phone made safe for a terminal: control characters shown as \n, \x1B, ...
std::string Printable(const std::string &utf8);

// The driver's code page 1251 text of a fixed-width field as UTF-8.
std::string FieldText(const char *field, std::size_t width);

}  // namespace tarvo::cli
