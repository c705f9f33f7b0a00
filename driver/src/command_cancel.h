// CellCancelCommand's way into a running CellCommand: a flag that the command's transaction
// looks at, and the port's CancelRead, which ends its wait for the phone at once.
//
// Only a CellCommand is ever cut short, never a transaction of the monitor or of another export:
// the flag is set only while CellCommands run (Begin .. End), and the port's read is cancelled
// only while one of them holds the line (Hold .. Release, with the context's lock). A cancel
// that comes when none runs changes nothing. The mutex orders a cancel against the end of the
// commands it is for, so that no cancelled read is left over for a later transaction.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "port.h"

namespace tarvo {

class CommandCancel {
  public:
    // A CellCommand has begun (before it waits for the context's lock), and has returned.
    void Begin();
    void End(Port &port);
    // It has the context's lock and runs its transaction, and no longer.
    void Hold();
    void Release(Port &port);

    // Any thread: tells the CellCommands that run to stop; false when none runs. Every one of
    // them ends (and one that begins before they have all returned).
    bool Request(Port &port);

    // The CellCommand that holds the line is to end as after its time-out: its transaction
    // writes nothing more and stops reading. False for every other transaction, the monitor's
    // and other exports', also while a cancelled CellCommand waits for the line. Read with the
    // context's lock held.
    bool Requested() const { return stopHolder_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    int32_t running_ = 0;         // CellCommands begun and not ended; guarded by mutex_
    bool requested_ = false;      // they are to stop; guarded by mutex_
    bool holding_ = false;        // one of them holds the line; guarded by mutex_
    bool readCancelled_ = false;  // the port's read was cancelled since Hold; guarded by mutex_
    // requested_ while holding_: set and cleared under mutex_, read by the transaction.
    std::atomic<bool> stopHolder_{false};
};

}  // namespace tarvo
