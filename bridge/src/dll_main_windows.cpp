// tarvo_help.dll's entry point.
//
// FreeLibrary: once a slot has been opened the DLL is pinned (beforeDispatcherStarts): its
// dispatcher threads run its code and send to the host's windows, and neither they nor the
// driver's monitor threads can be joined here, under the loader lock (a thread needs the lock to
// end, and a window thread blocked in FreeLibrary takes no sent message). So a FreeLibrary with
// slots still open leaves the DLL loaded and the slots running, until they are released
// (InvalidateCellObject, after loading the DLL again if need be) or the process ends. Before
// any slot was opened nothing runs and nothing is done.
//
// Process exit: Windows has ended every other thread before this runs, possibly in the middle
// of a delivery or holding a lock. Nothing is touched: the system closes the ports, and the
// traffic logs were flushed line by line.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
