/*
 * Turns lengths, window sizes and fonts of the 96-dpi design into those for a given DPI, and finds
 * the DPI a window has. The newer user32 functions are looked up by name once, on first use; where
 * one is missing, the screen's DPI or AdjustWindowRectEx takes its place.
 */
#include "dpi.h"

namespace tarvo::console::win32 {
namespace {

constexpr UINT kDesignDpi = 96;
constexpr int kFontPoints = 8;

template <typename Function>
Function User32(const char *name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

HFONT CreateFontOf(const wchar_t *face, UINT dpi, BYTE pitch) {
    // The minus asks for a character height, not a cell height. 8 points are 11 pixels at 96 dpi
    // (8 * 96 / 72 = 10.67, rounded) and 16 at 144.
    return CreateFontW(-MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                       FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       CLEARTYPE_QUALITY, pitch, face);
}

}  // namespace

UINT WindowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI *)(HWND);
    static const auto getDpiForWindow = User32<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scale(int length, UINT dpi) {
    // MulDiv rounds to the nearest: 25 at 144 dpi gives 37.5, so 38.
    return MulDiv(length, static_cast<int>(dpi), kDesignDpi);
}

SIZE WindowSizeForClient(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
    using AdjustForDpi = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32<AdjustForDpi>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.cx, client.cy};
    if (adjustForDpi != nullptr) {
        adjustForDpi(&rect, style, menu ? TRUE : FALSE, exStyle, dpi);
    } else {
        AdjustWindowRectEx(&rect, style, menu ? TRUE : FALSE, exStyle);
    }
    // The frame pushes left and top below zero, so the size is the difference.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HFONT CreateFormFont(UINT dpi) {
    return CreateFontOf(L"MS Shell Dlg 2", dpi, DEFAULT_PITCH | FF_SWISS);
}

HFONT CreateFixedFont(UINT dpi) {
    return CreateFontOf(L"Courier New", dpi, FIXED_PITCH | FF_MODERN);
}

}  // namespace tarvo::console::win32
