#include "file_name_edit.h"

#include <commdlg.h>

#include <vector>

#include "file_name.h"
#include "utf16.h"

namespace tarvo::console::win32 {

std::string FileNameOf(HWND edit) {
    return UnquotedFileName(WindowTextUtf8(edit));
}

void SetFileNameOf(HWND edit, const std::string &name) {
    SetWindowTextUtf8(edit, QuotedFileName(name));
}

void BrowseFileName(HWND owner, HWND edit, const wchar_t *filter, const wchar_t *title) {
    // Room for the longest path Windows takes.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring current = Utf16(FileNameOf(edit));
    if (current.size() < file.size()) std::copy(current.begin(), current.end(), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title;
    // The traffic log is appended to, never replaced: choosing an existing file is no
    // overwrite to confirm. The program's current folder stays where it was.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (GetSaveFileNameW(&dialog)) SetFileNameOf(edit, Utf8(file.data()));
}

}  // namespace tarvo::console::win32
