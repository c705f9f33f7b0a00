// The console under test, as every test of its windows starts it: TarvoTest.exe against the
// simulated phone behind a COM port, its main window's controls found by class, caption and
// label, each test's traffic log a file of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console_process.h"
#include "simulated_phone.h"

namespace tarvo::test {

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;

inline constexpr wchar_t kCaption[] = L"Орвик: Тестирование сотового телефона";
// Long enough for a slow step under Wine on a busy machine, short enough to end a hung test.
inline constexpr auto kWait = 15s;

inline std::wstring CurrentFolder() {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

inline std::wstring TempFolder() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

inline std::wstring Wide(const std::string &utf8) {
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// The traffic log as the driver wrote it.
inline std::string ReadFile(const std::wstring &path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline std::size_t Count(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A click of the mouse as Windows queues it: press and release.
inline void PostClick(HWND control) {
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// A key pressed on a control as Windows queues it: through the console's message loop, where
// its window's keys (Esc, F5) are looked up first.
inline void PostKey(HWND control, UINT key) {
    PostMessageW(control, WM_KEYDOWN, key, 1);
    PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

inline void PostDoubleClick(HWND control) {
    PostClick(control);
    PostMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = Wide(SimulatedPhone::Port());
        ASSERT_FALSE(port.empty()) << "run with tests/windows/run-with-phone";
        log = TempFolder() + L"tarvo-console-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log.c_str());
        const std::wstring folder = CurrentFolder();
        console = std::make_unique<ConsoleProcess>(folder + L"\\TarvoTest.exe", L"--port " + port,
                                                   folder);
        ASSERT_TRUE(console->Started()) << "TarvoTest.exe, error " << GetLastError();
        form = console->WaitForWindow(L"TMainForm", kCaption, kWait);
        ASSERT_NE(form, nullptr) << "no main window";

        journal = ControlAfterLabel(form, L"Журнал:");
        portBox = ControlAfterLabel(form, L"Порт:");
        logEdit = ControlAfterLabel(form, L"Журнал работы:");
        number = ControlAfterLabel(form, L"Номер телефона:");
        level = ControlAfterLabel(form, L"Громкость:");
        memo = ControlAfterLabel(form, L"Текст сообщения: ");
        init = FindControl(form, L"Button", L"Инициализация");
        dial = FindControl(form, L"Button", L"Набрать");
        hangUp = FindControl(form, L"Button", L"Положить");
        mute = FindControl(form, L"Button", L"Приглушить");
        report = FindControl(form, L"Button", L"Отчет о доставке");
        send = FindControl(form, L"Button", L"Отправить SMS");
        for (HWND control : {journal, portBox, logEdit, number, level, memo, init, dial, hangUp,
                             mute, report, send}) {
            ASSERT_NE(control, nullptr);
        }
        ASSERT_TRUE(HasClass(journal, L"Edit"));
        ASSERT_TRUE(HasClass(portBox, L"ComboBox"));
        ASSERT_TRUE(HasClass(level, L"msctls_trackbar32"));
        ASSERT_EQ(TextOf(portBox), port);
        // Each test's traffic log of its own, named as the operator would.
        ASSERT_TRUE(SetText(logEdit, log));
    }

    void TearDown() override {
        if (console && form != nullptr) {
            EXPECT_EQ(console->CloseAndWait(form, kWait), 0);
        }
        console.reset();
        DeleteFileW(log.c_str());
    }

    void Initialize() {
        ASSERT_TRUE(Click(init));
        ASSERT_FALSE(IsWindowEnabled(init)) << Narrow(Journal());
        ASSERT_TRUE(IsWindowEnabled(dial));
    }

    std::wstring Journal() const {
        std::wstring text;
        for (const std::wstring &line : LinesOf(journal)) text += line + L"\n";
        return text;
    }
    bool WaitFor(const std::wstring &line, std::size_t after = 0) {
        return WaitForLine(journal, line, kWait, after);
    }
    // The journal's lines from the first one that is `first`.
    Lines From(const std::wstring &first) const {
        Lines lines = LinesOf(journal);
        const auto at = std::find(lines.begin(), lines.end(), first);
        return Lines(at, lines.end());
    }
    std::string Traffic() const { return ReadFile(log); }

    std::wstring port;
    std::wstring log;
    std::unique_ptr<ConsoleProcess> console;
    HWND form = nullptr;
    HWND journal = nullptr, portBox = nullptr, logEdit = nullptr, number = nullptr;
    HWND level = nullptr, memo = nullptr, init = nullptr, dial = nullptr, hangUp = nullptr;
    HWND mute = nullptr, report = nullptr, send = nullptr;
};

}  // namespace tarvo::test
