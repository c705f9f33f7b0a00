// The port box of the main window: an editable combo box listing COM1 to COM8 (the names the
// form has always offered) and then the ports of the system's serial map, as `tarvo ports`
// lists them. The box shows a port's name, which is what the driver gets; its drop-down adds
// the device that serves the port where the system names one ("VCP0" for an FTDI adapter).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvo::console::win32 {

struct PortEntry {
    std::wstring name;         // COM3
    std::wstring description;  // the device that serves it, where the serial map names one
};

// COM1 to COM8, then the other ports of the serial map by number; a port of the map among
// COM1 to COM8 lends them its device.
std::vector<PortEntry> AvailablePorts();

// The combo box (CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS) with `ports`, the first
// chosen; `ports` must outlive the box's items.
void FillPortBox(HWND box, const std::vector<PortEntry> &ports);
// Chooses `name` in the box, adding it when it is not listed.
void SetPortOf(HWND box, const std::wstring &name);
// The whole text of the chosen entry, for the tool tip: name and device.
std::wstring PortToolTip(HWND box);
// WM_MEASUREITEM and WM_DRAWITEM of the box: an entry of the drop-down shows its device.
void MeasurePortItem(HWND window, MEASUREITEMSTRUCT &item, HFONT font);
void DrawPortItem(const DRAWITEMSTRUCT &item);

}  // namespace tarvo::console::win32
