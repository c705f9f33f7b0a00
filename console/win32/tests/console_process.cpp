/*
 * Drives another process through its windows: starts it, picks out its top-level windows by
 * process id, class and caption, then reads and works its controls. Nearly every control helper
 * goes through Send, so a stuck window ends in a failure, not in a test that hangs. Windows itself
 * carries the strings of WM_GETTEXT and WM_SETTEXT between processes, but not the structures of
 * list view messages, which therefore travel through a RemoteBuffer. Waits for windows and lines
 * poll through WaitUntil, while the process's end is awaited on its handle.
 */
#include "console_process.h"

#include <commctrl.h>
#include <wincodec.h>

#include <algorithm>

namespace tarvo::test {
namespace {

using namespace std::chrono_literals;

// The longest a message to the console may take: a click runs its whole operation (an
// initialisation against a slow phone takes seconds).
constexpr UINT kSendTimeoutMs = 60000;

// True means the window answered in time, not that it did what was asked; the answer itself goes
// to `result`.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result = nullptr) {
    DWORD_PTR value = 0;
    const LRESULT sent = SendMessageTimeoutW(
        window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs, &value);
    if (result != nullptr) *result = static_cast<LRESULT>(value);
    return sent != 0;
}

// What an enumeration looks for and what it found, passed through the single LPARAM of
// EnumWindows. A null caption accepts any text; `found` stays null until a window matches.
struct Search {
    DWORD process;
    const wchar_t *className;
    const wchar_t *caption;
    HWND found;
};

// FALSE stops the enumeration at the first match. The process is compared first and the text last,
// so WM_GETTEXT goes only to windows of the right process and class.
BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto &search = *reinterpret_cast<Search *>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search.process || !HasClass(window, search.className)) return TRUE;
    if (search.caption != nullptr && TextOf(window) != search.caption) return TRUE;
    search.found = window;
    return FALSE;
}

// Goes on through all windows, since the process may have several open. The close is posted, so a
// window busy with an operation does not hold up the caller.
BOOL CALLBACK CloseWindowOf(HWND window, LPARAM process) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(process) && IsWindowVisible(window)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

}  // namespace

ConsoleProcess::ConsoleProcess(const std::wstring &program, const std::wstring &arguments,
                               const std::wstring &folder) {
    // CreateProcessW may write into the command line, so it needs a buffer of its own; the quotes
    // keep a program path with blanks in one piece.
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &created)) {
        return;
    }
    CloseHandle(created.hThread);
    // The open handle also keeps Windows from giving the id to another process, so matching
    // windows by id_ stays right even after this one ends.
    process_ = created.hProcess;
    id_ = created.dwProcessId;
}

ConsoleProcess::~ConsoleProcess() {
    if (process_ == nullptr) return;
    // A wait of zero only asks whether the process still runs; one that has already ended skips
    // the closing.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        EnumWindows(&CloseWindowOf, static_cast<LPARAM>(id_));
        if (WaitForSingleObject(process_, 20000) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    }
    CloseHandle(process_);
}

HWND ConsoleProcess::WaitForWindow(const wchar_t *className, const wchar_t *caption,
                                   std::chrono::milliseconds timeout) {
    Search search{id_, className, caption, nullptr};
    // WaitUntil tests the condition before the clock, so a time-out of 0 still makes one pass: a
    // test can ask that way whether a window is absent now.
    WaitUntil(
        [&] {
            EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    return search.found;
}

int ConsoleProcess::CloseAndWait(HWND window, std::chrono::milliseconds timeout) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return WaitForExit(timeout);
}

int ConsoleProcess::WaitForExit(std::chrono::milliseconds timeout) {
    // A process that never started gives -1, the same as one that did not end in time.
    if (process_ == nullptr) return -1;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

// Direct children only, hidden ones included. ControlAfterLabel relies on this order to pair a
// label with its control.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

HWND FindControl(HWND parent, const wchar_t *className, const wchar_t *caption) {
    for (HWND child : Children(parent)) {
        if (HasClass(child, className) && TextOf(child) == caption) return child;
    }
    return nullptr;
}

// The label must match to the last character, a trailing blank included, as in "Текст сообщения:
// ". Stopping one short of the end makes a label with nothing after it give null.
HWND ControlAfterLabel(HWND parent, const wchar_t *label) {
    const std::vector<HWND> children = Children(parent);
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        if (HasClass(children[i], L"Static") && TextOf(children[i]) == label) {
            return children[i + 1];
        }
    }
    return nullptr;
}

std::wstring TextOf(HWND control) {
    LRESULT length = 0;
    if (!Send(control, WM_GETTEXTLENGTH, 0, 0, &length) || length <= 0) return {};
    // WM_GETTEXT counts the terminator in the size it is given but not in what it returns: "0611"
    // has length 4, needs a buffer of 5 and reports 4 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    Send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied);
    // Cut to what was really copied: the reported length may be larger than the text, and the text
    // can change between the two messages.
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    return text;
}

// Window class names do not depend on case, hence the comparison that ignores it.
bool HasClass(HWND window, const wchar_t *className) {
    wchar_t name[128];
    return GetClassNameW(window, name, 128) > 0 && lstrcmpiW(name, className) == 0;
}

bool SetText(HWND control, const std::wstring &text) {
    return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool Type(HWND control, const std::wstring &text) {
    for (wchar_t c : text) {
        // A line break must be one Enter: "a\r\nb" goes as a, Enter, b, with the \r dropped and
        // the \n sent as \r.
        if (c == L'\r') continue;
        if (!Send(control, WM_CHAR, c == L'\n' ? L'\r' : c, 1)) return false;
    }
    return true;
}

// Returns after the button's handler has finished, so its effects can be checked at once. A click
// that opens a modal dialog would wait here for it to close; such a click has to be posted
// instead.
bool Click(HWND button) {
    return Send(button, BM_CLICK, 0, 0);
}

bool PressKey(HWND control, UINT key) {
    // Sent straight to the control, past the message loop, so no WM_CHAR follows and the window's
    // own keys are not looked up. The two high bits of 0xC0000001 mark a key that was down and is
    // now released; the low 1 is the repeat count.
    return Send(control, WM_KEYDOWN, key, 1) && Send(control, WM_KEYUP, key, 0xC0000001);
}

bool IsChecked(HWND box) {
    LRESULT state = 0;
    return Send(box, BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
}

std::vector<std::wstring> LinesOf(HWND edit) {
    const std::wstring text = TextOf(edit);
    std::vector<std::wstring> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        // A text ending in a line break gives a last, empty line: "a\r\n" becomes "a" and "".
        lines.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
        if (end == std::wstring::npos) break;
        start = end + 2;
    }
    return lines;
}

bool WaitForLine(HWND edit, const std::wstring &line, std::chrono::milliseconds timeout,
                 std::size_t after) {
    return WaitUntil(
        [&] {
            const std::vector<std::wstring> lines = LinesOf(edit);
            // The size is checked first because begin() + after must not pass the end. Skipping
            // `after` lines keeps an equal line from earlier from ending the wait.
            return lines.size() > after &&
                   std::find(lines.begin() + static_cast<std::ptrdiff_t>(after), lines.end(),
                             line) != lines.end();
        },
        timeout);
}

namespace {

// Memory in the process that owns `window`, for the item structures of its list views.
class RemoteBuffer {
  public:
    RemoteBuffer(HWND window, std::size_t size) : size_(size) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_ = OpenProcess(
            PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
            FALSE, id);
        if (process_ != nullptr) {
            // A process that could not be opened or memory that could not be had both leave
            // address_ null, which ok() reports.
            address_ =
                VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        }
    }
    ~RemoteBuffer() {
        // The memory is freed through the process handle, so that is closed last; MEM_RELEASE
        // requires a size of 0.
        if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_ != nullptr) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer &) = delete;
    RemoteBuffer &operator=(const RemoteBuffer &) = delete;

    bool ok() const { return address_ != nullptr; }
    char *address() const { return static_cast<char *>(address_); }
    bool Write(std::size_t offset, const void *data, std::size_t size) const {
        SIZE_T written = 0;
        return WriteProcessMemory(process_, address() + offset, data, size, &written) &&
               written == size;
    }
    bool Read(std::size_t offset, void *data, std::size_t size) const {
        SIZE_T read = 0;
        return ReadProcessMemory(process_, address() + offset, data, size, &read) && read == size;
    }

  private:
    std::size_t size_;
    HANDLE process_ = nullptr;
    void *address_ = nullptr;
};

// In characters, terminator included; a longer cell is read cut short.
constexpr int kListTextMax = 1024;

}  // namespace

int ListRowCount(HWND list) {
    LRESULT count = 0;
    return Send(list, LVM_GETITEMCOUNT, 0, 0, &count) ? static_cast<int>(count) : 0;
}

std::wstring ListText(HWND list, int row, int column) {
    // One block holds the item and, right after it, room for the text. The structure is copied
    // byte for byte, so both processes must have the same pointer size.
    RemoteBuffer buffer(list, sizeof(LVITEMW) + kListTextMax * sizeof(wchar_t));
    if (!buffer.ok()) return {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = column;
    // The list view follows this pointer in its own process, so it must be an address there, not
    // one of ours.
    item.pszText = reinterpret_cast<wchar_t *>(buffer.address() + sizeof item);
    item.cchTextMax = kListTextMax;
    if (!buffer.Write(0, &item, sizeof item)) return {};
    LRESULT length = 0;
    if (!Send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
              reinterpret_cast<LPARAM>(buffer.address()), &length) ||
        length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(std::min<LRESULT>(length, kListTextMax)), L'\0');
    buffer.Read(sizeof item, text.data(), text.size() * sizeof(wchar_t));
    return text;
}

std::vector<std::wstring> ListRows(HWND list, int columns) {
    std::vector<std::wstring> rows;
    // The count is asked again for each row, so a list that shrinks meanwhile ends the loop early.
    for (int row = 0; row < ListRowCount(list); ++row) {
        std::wstring cells;
        for (int column = 0; column < columns; ++column) {
            // Empty cells keep their separator: "a" with an empty second column gives "a|".
            if (column > 0) cells += L'|';
            cells += ListText(list, row, column);
        }
        rows.push_back(cells);
    }
    return rows;
}

bool SelectListRow(HWND list, int row) {
    RemoteBuffer buffer(list, sizeof(LVITEMW));
    if (!buffer.ok()) return false;
    LVITEMW item{};
    // stateMask names the bits to change and state is still 0, so sending this to index -1, which
    // means all rows, clears any earlier selection and focus.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (!buffer.Write(0, &item, sizeof item) ||
        !Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
              reinterpret_cast<LPARAM>(buffer.address()))) {
        return false;
    }
    // The same block is written again with the bits set, now for the one row.
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    return buffer.Write(0, &item, sizeof item) &&
           Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                reinterpret_cast<LPARAM>(buffer.address()));
}

int SelectedListRow(HWND list) {
    LRESULT row = -1;
    // The search begins after the given index, so -1 takes in row 0 as well.
    Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, &row);
    return static_cast<int>(row);
}

std::wstring MessageBoxText(HWND box) {
    std::wstring shown;
    for (HWND child : Children(box)) {
        // A message box's icon is a static too, so the longest text is taken as the message.
        if (HasClass(child, L"Static") && TextOf(child).size() > shown.size())
            shown = TextOf(child);
    }
    return shown;
}

HWND WaitForMessageBox(DWORD process, const wchar_t *caption, std::chrono::milliseconds timeout) {
    // #32770 is the window class of system dialogs, message boxes among them; the caption tells
    // them apart.
    Search search{process, L"#32770", caption, nullptr};
    WaitUntil(
        [&] {
            EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    return search.found;
}

bool SaveWindowPicture(HWND window, const std::wstring &path) {
    RECT place{};
    if (!GetWindowRect(window, &place)) return false;
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    // What the screen shows of the window: its own drawing, frame included.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen: a fresh memory DC holds a monochrome bitmap, and one made to match
    // it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    // The bitmap has to leave the DC before the imaging factory reads it and before it can be
    // deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    bool saved = false;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory *factory = nullptr;
    IWICBitmap *source = nullptr;
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    // The chain stops at the first failure, leaving later pointers null, which the release loop
    // below skips.
    if (copied &&
        SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void **>(&factory))) &&
        SUCCEEDED(
            factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &source)) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) {
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        // The encoder may change `format` to one it supports. The frame is committed before the
        // encoder, which completes the file.
        saved = SUCCEEDED(frame->SetPixelFormat(&format)) &&
                SUCCEEDED(frame->WriteSource(source, nullptr)) && SUCCEEDED(frame->Commit()) &&
                SUCCEEDED(encoder->Commit());
    }
    for (IUnknown *object :
         std::initializer_list<IUnknown *>{frame, encoder, stream, source, factory}) {
        if (object != nullptr) object->Release();
    }
    // Only a successful CoInitializeEx is balanced, and only after the objects are released.
    if (SUCCEEDED(com)) CoUninitialize();
    DeleteObject(bitmap);
    return saved;
}

std::string Narrow(const std::wstring &text) {
    // WideCharToMultiByte treats a length of 0 as an error. Otherwise the first call measures and
    // the second converts: "Тип" is 3 characters and 6 bytes.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace tarvo::test
