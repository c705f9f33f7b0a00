// tarvo.dll's entry point.
//
// FreeLibrary: once a port has been opened the DLL is pinned (KeepModuleLoaded): a monitor thread
// runs its code, and joining that thread here, under the loader lock, would deadlock (a thread
// needs the lock to end). So a FreeLibrary with contexts open, or closed from a notification
// and not waited for, leaves the DLL loaded; the threads end with their contexts and the
// process. Before any port was opened no thread exists: the registry of contexts, if one was
// made, is freed, and nothing is waited for.
//
// Process exit: Windows has ended every other thread before this runs, possibly holding the
// driver's locks. Nothing is touched: the system closes the ports and files, and the traffic
// logs were flushed line by line.
#include <windows.h>

#include "context_registry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processExit) {
    if (reason == DLL_PROCESS_DETACH && processExit == nullptr) tarvo::FinishClosesForUnload();
    return TRUE;
}
