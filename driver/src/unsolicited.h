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
    // calls an export cannot put later bytes ahead of them; then acts on the rings and the
    // dial's results among them, grouped by pattern in table order.
    void Absorb(const char *bytes, size_t count) override;
    bool Busy() const override { return busy_; }

    // A ring, from a read or from the announcement queue: reported, and one that comes more
    // than 10 s after the previous one starts a new call whose caller is reported again.
    void OnRing();
    // The rest of a "+CLIP:" line: the caller's number, once per series of rings.
    void OnCallerLine(const char *line, size_t length);

  private:
    void OnPattern(size_t pattern);
    void EndDial(int32_t newState, int32_t result);

    CellContext &cell_;
    bool busy_ = false;
    bool callerIdReported_ = false;
    uint8_t positions_[10] = {};
};

}  // namespace tarvo
