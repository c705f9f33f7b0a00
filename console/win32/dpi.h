// Per-monitor DPI awareness: the windows are laid out in pixels at 96 dots per inch and scaled
// to the DPI of the monitor each is on, again whenever it moves to another (WM_DPICHANGED).
// The functions of Windows 10 that do this are looked up at run time, so the console still
// starts on an older Windows (at the system's DPI).
#pragma once

#include <windows.h>

namespace tarvo::console::win32 {

UINT WindowDpi(HWND window);
// A length of the 96-dpi design at `dpi`.
int Scale(int length, UINT dpi);
// The window size for a client area of the given size at `dpi`.
SIZE WindowSizeForClient(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi);
// The font of every window: the dialog font (Tahoma, "MS Shell Dlg 2") at 8 points, the size
// the form's layout was made for.
HFONT CreateFormFont(UINT dpi);
// A fixed-pitch font of the same size, for commands and traffic lines.
HFONT CreateFixedFont(UINT dpi);

}  // namespace tarvo::console::win32
