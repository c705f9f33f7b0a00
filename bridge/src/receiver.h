// What a slot's notifications go to, as InitializeCellObject takes it: a window handle on
// Windows, a CellWindow elsewhere (see tarvo_help.h).
#ifndef TARVO_BRIDGE_RECEIVER_H
#define TARVO_BRIDGE_RECEIVER_H

#include "tarvo/tarvo_help.h"

namespace tarvo::bridge {

#if defined(_WIN32)
using Receiver = HWND;
#else
using Receiver = CellWindow *;
#endif

}  // namespace tarvo::bridge

#endif  // TARVO_BRIDGE_RECEIVER_H
