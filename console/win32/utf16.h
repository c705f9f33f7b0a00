// The window's texts are UTF-16 (the W functions); the core's are UTF-8. The conversion between
// the two is the system's CP_UTF8, which is no code page of the user's: the bridge's code page
// 1251 never passes through the system (the core reads it with tarvo_text's table).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarvo::console::win32 {

std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// A window's text, as UTF-8, and the other way.
std::string WindowTextUtf8(HWND window);
void SetWindowTextUtf8(HWND window, std::string_view text);

}  // namespace tarvo::console::win32
