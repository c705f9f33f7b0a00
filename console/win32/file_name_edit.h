// The file-name edits of the main window: an Edit with a browse button beside it that opens
// the save dialog. A name that contains a blank is shown in double quotes when it is set, and
// read back without them (the core's file_name.h).
#pragma once

#include <windows.h>

#include <string>

namespace tarvo::console::win32 {

std::string FileNameOf(HWND edit);
void SetFileNameOf(HWND edit, const std::string &name);

// Opens the save dialog on the edit's file name; a name chosen goes into the edit. `filter`
// is the dialog's, pairs of label and pattern each ended by a zero.
void BrowseFileName(HWND owner, HWND edit, const wchar_t *filter, const wchar_t *title);

}  // namespace tarvo::console::win32
