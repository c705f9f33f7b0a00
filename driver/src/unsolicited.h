// The monitor's handling of what the phone sends outside any command's answer: a dialled call's
// results, rings and the lines that announce something. It acts on the bytes of one read at a
// time, whoever read them: the monitor between transactions, or an export that finds them
// waiting on the line before its command goes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matcher.h"
#include "serial_link.h"

struct CellContext;

namespace tarvo {

class UnsolicitedHandler final : public Unsolicited {
  public:
    explicit UnsolicitedHandler(CellContext &cell) : cell_(cell) {}

    // Hands the bytes to the announcement scanner first, so that a notification whose callback
    // calls an export cannot put later bytes ahead of them; then acts on the dial's result (as
    // the dialogue found it among them), the rings and the codes that end a call, grouped in
    // the order of its pattern table.
    void Absorb(const char *bytes, size_t count, const CodesFound &codes) override;
    bool Busy() const override { return busy_; }

    // A ring, from a read or from the announcement queue: reported, and one that comes more
    // than 10 s after the previous one starts a new call whose caller is reported again.
    void OnRing();
    // The rest of a "+CLIP:" line: the caller's number, once per series of rings.
    void OnCallerLine(const char *line, size_t length);
    // A call has ended (a hang-up, any call result): the next ring starts a new series, whose
    // caller is reported again.
    void EndSeries() { callerIdReported_ = false; }
    // A call's end that came inside a command's answer: reported when a call is tracked.
    void OnCallEnd(FinalCode code);

  private:
    void OnPattern(size_t pattern, FinalCode dialResult);
    void EndDial(int32_t newState, int32_t result);

    CellContext &cell_;
    bool busy_ = false;
    bool callerIdReported_ = false;
};

}  // namespace tarvo
