#include "control_table.h"

#include <algorithm>

#include "dpi.h"

namespace tarvo::console::win32 {
namespace {

// A label's width for its caption in `font`, in pixels of the window's DPI.
int CaptionWidth(HWND control, HFONT font) {
    wchar_t text[256];
    const int length = GetWindowTextW(control, text, 256);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return extent.cx;
}

}  // namespace

void CreateControls(HWND parent, std::span<const ControlRow> table, HFONT font) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    for (const ControlRow &row : table) {
        HWND control = CreateWindowExW(
            row.exStyle, row.className, row.caption, WS_CHILD | WS_VISIBLE | row.style, 0, 0, 0, 0,
            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
}

void PlaceControls(HWND parent, std::span<const ControlRow> table, SIZE design, HFONT font,
                   UINT dpi) {
    RECT client{};
    GetClientRect(parent, &client);
    // How much wider and taller than the design the client area is, in 96-dpi units.
    const int growX = MulDiv(client.right, 96, static_cast<int>(dpi)) - design.cx;
    const int growY = MulDiv(client.bottom, 96, static_cast<int>(dpi)) - design.cy;
    HDWP positions = BeginDeferWindowPos(static_cast<int>(table.size()));
    for (const ControlRow &row : table) {
        HWND control = GetDlgItem(parent, row.id);
        if (control == nullptr) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        int x = row.x;
        int y = row.y;
        int width = row.width;
        int height = row.height;
        if (row.anchor & kStretchRight) width = std::max(0, width + growX);
        if (row.anchor & kStretchDown) height = std::max(0, height + growY);
        if (row.anchor & kFollowRight) x += growX;
        if (row.anchor & kFollowBottom) y += growY;
        int pixelWidth = Scale(width, dpi);
        // A label is as wide as its caption, as the form's labels always were; never narrower
        // than designed, so a caption that changes later still fits.
        if (row.anchor & kAutoWidth) pixelWidth = std::max(pixelWidth, CaptionWidth(control, font));
        positions = DeferWindowPos(positions, control, nullptr, Scale(x, dpi), Scale(y, dpi),
                                   pixelWidth, Scale(height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EndDeferWindowPos(positions);
    InvalidateRect(parent, nullptr, TRUE);
}

}  // namespace tarvo::console::win32
