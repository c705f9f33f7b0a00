// A window's controls as one table: class, caption, styles, place in the 96-dpi design and how
// each follows the window's size, in the window order. The order is what tools read: the tab
// order, and each label right before the edit or box it names, as a dialog template places
// them, so that screen readers name the control and test tools find it by its label.
#pragma once

#include <windows.h>

#include <span>

namespace tarvo::console::win32 {

// How a control follows the window's client area when it grows or shrinks; the design's
// distances to the edges named are kept.
enum Anchor : unsigned {
    kFixed = 0,
    kStretchRight = 1,  // left and right edges kept: grows with the width
    kStretchDown = 2,   // top and bottom edges kept: grows with the height
    kFollowRight = 4,   // the right edge kept: moves with the width
    kFollowBottom = 8,  // the bottom edge kept: moves with the height
    kAutoWidth = 16,    // a label: as wide as its caption
};

struct ControlRow {
    int id;
    const wchar_t *className;  // a standard class: Button, Edit, ComboBox, Static, ...
    const wchar_t *caption;    // its window text
    DWORD style;               // besides WS_CHILD and WS_VISIBLE
    DWORD exStyle;
    int x, y, width, height;  // in the 96-dpi design, in the client area
    unsigned anchor;
};

// Creates the controls in the table's order, each with `font`.
void CreateControls(HWND parent, std::span<const ControlRow> table, HFONT font);
// Places every control for `dpi` and the parent's client size (`design`: the client size of
// the 96-dpi design), and gives each `font`. After a resize and after a change of DPI.
void PlaceControls(HWND parent, std::span<const ControlRow> table, SIZE design, HFONT font,
                   UINT dpi);

}  // namespace tarvo::console::win32
