/*
 * Builds the list of ports and keeps an owner-drawn combo box showing it. An item's string is the
 * bare port name, while its item data points at the PortEntry in the caller's vector; measuring,
 * drawing and the tool tip go through that pointer to reach the device. AvailablePorts comes
 * first, then FillPortBox. SetPortOf may later add a name that has no entry behind it, so the
 * readers of the item data fall back to the plain text.
 */
#include "port_box.h"

#include <algorithm>

#include "ports.h"
#include "utf16.h"

namespace tarvo::console::win32 {
namespace {

constexpr int kComPorts = 8;
const wchar_t kSeparator[] = L" — ";

// Null stands both for a failed query and for an item without data, such as a name added by
// SetPortOf.
const PortEntry *EntryOf(HWND box, int index) {
    const LRESULT data = SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    if (data == CB_ERR || data == 0) return nullptr;
    return reinterpret_cast<const PortEntry *>(data);
}

// COM3 with the device VCP0 gives "COM3 — VCP0"; without a device the separator is left out too.
std::wstring ItemText(const PortEntry &entry) {
    return entry.description.empty() ? entry.name : entry.name + kSeparator + entry.description;
}

int TextWidth(HWND box, const std::wstring &text) {
    HDC dc = GetDC(box);
    // A fresh DC carries the system font, so the box's own is selected for the width to match what
    // is drawn.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    return extent.cx;
}

}  // namespace

std::vector<PortEntry> AvailablePorts() {
    std::vector<PortEntry> ports;
    for (int i = 1; i <= kComPorts; ++i) ports.push_back({L"COM" + std::to_wstring(i), {}});
    for (const tarvo::cli::SerialPort &port : tarvo::cli::FindSerialPorts()) {
        const std::wstring name = Utf16(port.path);
        const auto listed = std::find_if(ports.begin(), ports.end(), [&](const PortEntry &entry) {
            // Ordinal and ignoring case, so that "com3" from the system fills in COM3 instead of
            // adding a second entry.
            return CompareStringOrdinal(entry.name.c_str(), -1, name.c_str(), -1, TRUE) ==
                   CSTR_EQUAL;
        });
        if (listed != ports.end()) {
            listed->description = Utf16(port.description);
        } else {
            ports.push_back({name, Utf16(port.description)});
        }
    }
    return ports;
}

void FillPortBox(HWND box, const std::vector<PortEntry> &ports) {
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    int widest = 0;
    for (const PortEntry &port : ports) {
        const LRESULT index =
            SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port.name.c_str()));
        // The element's address is stored, not a copy: growing the vector or moving its elements
        // would leave the items pointing at nothing.
        SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&port));
        widest = std::max(widest, TextWidth(box, ItemText(port)));
    }
    SendMessageW(box, CB_SETCURSEL, 0, 0);
    // The box is narrow; its list is as wide as its longest entry.
    SendMessageW(box, CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(widest + 2 * GetSystemMetrics(SM_CXEDGE) +
                                     GetSystemMetrics(SM_CXVSCROLL) + 8),
                 0);
}

void SetPortOf(HWND box, const std::wstring &name) {
    // The search covers the whole list and ignores case; it finds COM3 even where the drop-down
    // draws a device after it, since the string is the name alone.
    LRESULT index = SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(name.c_str()));
    if (index == CB_ERR) {
        index = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::wstring PortToolTip(HWND box) {
    const std::wstring text = Utf16(WindowTextUtf8(box));
    const LRESULT index = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return text;
    const PortEntry *entry = EntryOf(box, static_cast<int>(index));
    // The field can be edited after a choice: with COM3 chosen and COM30 typed, the device of COM3
    // must not be shown.
    if (entry == nullptr || entry->name != text || entry->description.empty()) return text;
    return entry->name + L"\r\n" + entry->description;
}

void MeasurePortItem(HWND window, MEASUREITEMSTRUCT &item, HFONT font) {
    // Asked while the box is created, before it has a font: the window's is the one it gets.
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    item.itemHeight = static_cast<UINT>(metrics.tmHeight + 2);
}

void DrawPortItem(const DRAWITEMSTRUCT &item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An item number of -1 means there is no item to draw, so the background is enough.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const PortEntry *entry = EntryOf(item.hwndItem, static_cast<int>(item.itemID));
    std::wstring text;
    if (entry != nullptr) {
        // The box's own field shows the name only; the drop-down the device too.
        text = (item.itemState & ODS_COMBOBOXEDIT) ? entry->name : ItemText(*entry);
    } else {
        const LRESULT length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
        // One character more for the terminator the box writes: "COM12" needs 6, and the resize
        // below cuts it back to 5.
        text.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID,
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(wcslen(text.c_str()));
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT place = item.rcItem;
    place.left += 2;
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &place,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}

}  // namespace tarvo::console::win32
