// The live contexts of the process, by handle. A handle is a number that names one context
// for ever, not its address: once the context is closed the handle stays dead, also when a new
// context comes to lie at the same address, so that an export given a stale handle does
// nothing and touches nothing.
#pragma once

#include <cstdint>
#include <thread>

#include "tarvo/tarvo.h"

struct CellContext;

namespace tarvo {

// A new handle for a context that is ready for the exports, whose monitor runs on `monitor`.
CellHandle RegisterCell(CellContext *cell, std::thread::id monitor);

// The context of a live handle, counted as in use by an export until ReleaseCell; none for a
// handle that is closing, closed or was never given out.
CellContext *AcquireCell(CellHandle handle);
void ReleaseCell(CellContext *cell);

// The first close of a handle: takes the context out of use and gives it to the caller, who
// closes it. None for a handle that is closing, closed or unknown.
CellContext *BeginClose(CellHandle handle);
// Waits until the close of this handle that is under way has freed its context, then joins
// every monitor thread that ended itself. Returns at once for a handle that is not closing,
// and on the context's own threads (its monitor, or an export whose notification closed it),
// which finish the close when they return.
void AwaitClose(CellHandle handle);
// The context at this address has been freed and its port released: its handle is gone for
// good.
void ForgetCell(uintptr_t cell);

// A monitor thread that closed its own context cannot join itself: it hands itself over here,
// and the next close, open or the library's unload joins it.
void ParkThread(std::thread thread);
void JoinParkedThreads();

// For the library's unload: waits (at most 20 s) until every close that is under way has freed
// its context (one asked for from a notification is finished by the context's own thread),
// joins the monitor threads that ended themselves, and frees the registry once no context is
// left. The platform's unload calls it where joining threads is safe.
void FinishClosesForUnload();

// For the driver's own tests: the context of a live handle, not counted.
CellContext *ContextOf(CellHandle handle);

}  // namespace tarvo
