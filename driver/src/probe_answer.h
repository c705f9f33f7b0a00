// Follows the phone's output for the answer to the probe that brings the dialogue back in step
// ("ATS3?"): a line holding the value 13, written with three digits as V.250 has it or without
// the leading zero as some phones do, and then the final code. Everything before that line is
// the late answer of an earlier command, or what the phone said by itself meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher.h"

namespace tarvo {

class ProbeAnswer {
  public:
    enum class Part {
        Before,  // the byte comes before the probe's answer (the value line's end included)
        Inside,  // the byte is part of the probe's answer
        Last,    // the byte ends the probe's answer
    };

    Part Feed(char byte) {
        if (valueSeen_) {
            const bool ok = MatchStep(kOk, okPosition_, byte);
            const bool error = MatchStep(kError, errorPosition_, byte);
            if (!ok && !error) return Part::Inside;
            Reset();
            return Part::Last;
        }
        if (byte != '\r' && byte != '\n') {
            if (lineLength_ < sizeof line_) line_[lineLength_] = byte;
            if (lineLength_ <= sizeof line_) ++lineLength_;
            return Part::Before;
        }
        valueSeen_ = IsValue();
        lineLength_ = 0;
        return Part::Before;
    }

    void Reset() { *this = ProbeAnswer{}; }

  private:
    static constexpr Pattern kOk = MakePattern("OK\r\n");
    static constexpr Pattern kError = MakePattern("ERROR\r\n");

    bool IsValue() const {
        if (lineLength_ == 0 || lineLength_ > sizeof line_) return false;
        int32_t value = 0;
        for (size_t i = 0; i < lineLength_; ++i) {
            if (line_[i] < '0' || line_[i] > '9') return false;
            value = value * 10 + (line_[i] - '0');
        }
        return value == 13;
    }

    char line_[6] = {};
    size_t lineLength_ = 0;  // sizeof line_ + 1 once the line is too long to be the value
    bool valueSeen_ = false;
    uint8_t okPosition_ = 0;
    uint8_t errorPosition_ = 0;
};

}  // namespace tarvo
