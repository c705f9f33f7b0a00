#include "command_cancel.h"

namespace tarvo {

void CommandCancel::Begin() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++running_;
}

void CommandCancel::End(Port &port) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--running_ > 0) return;
    requested_ = false;
    if (readCancelled_) port.ForgetCancelRead();
    readCancelled_ = false;
}

void CommandCancel::Hold() {
    // A cancel asked for before the line was taken needs no read cancelled: the transaction
    // looks at the flag before it writes.
    std::lock_guard<std::mutex> guard(mutex_);
    holding_ = true;
    stopHolder_.store(requested_, std::memory_order_release);
}

void CommandCancel::Release(Port &port) {
    std::lock_guard<std::mutex> guard(mutex_);
    holding_ = false;
    stopHolder_.store(false, std::memory_order_release);
    // A read cancelled and never waited for would cut short whoever reads next: the monitor, or
    // another export's transaction.
    if (readCancelled_) port.ForgetCancelRead();
    readCancelled_ = false;
}

bool CommandCancel::Request(Port &port) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_ == 0) return false;
    requested_ = true;
    if (holding_) {
        stopHolder_.store(true, std::memory_order_release);
        port.CancelRead();
        readCancelled_ = true;
    }
    return true;
}

}  // namespace tarvo
