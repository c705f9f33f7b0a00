// TarvoTest.exe under Wine, driven as an operator drives it, against the simulated phone behind
// a COM port: every control is found by its class and caption, or by the label right before it
// in the window order, and used through window messages; the journal is read back from its
// edit. The messages of a console that cannot load its libraries, and (in this process) the
// main window's layout as it follows the window's size and the monitor's DPI.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "console_process.h"
#include "main_form.h"
#include "simulated_phone.h"

namespace tarvo::test {
namespace {

using namespace std::chrono_literals;

// The whole session the console is for, with every line the journal gets, on a Windows whose
// code page is not the phone's: the texts go through the console's own table.
TEST_F(ConsoleTest, ASessionInTheJournalInTheFormsWords) {
    ASSERT_NE(GetACP(), 1251u) << "the test is meant for a system code page other than 1251";

    // Before initialisation only the initialisation button is enabled.
    EXPECT_TRUE(IsWindowEnabled(init));
    for (HWND control : {dial, hangUp, mute, send, level}) EXPECT_FALSE(IsWindowEnabled(control));
    EXPECT_FALSE(IsWindowEnabled(FindControl(form, L"Static", L"Громкость:")));
    Initialize();
    EXPECT_TRUE(IsWindowEnabled(level));
    EXPECT_TRUE(LinesOf(journal).empty()) << Narrow(Journal());

    // A call dialled and hung up.
    ASSERT_TRUE(SetText(number, L"0611"));
    ASSERT_TRUE(Click(dial));
    ASSERT_TRUE(WaitFor(L"Результат отзвона: успешно")) << Narrow(Journal());
    ASSERT_TRUE(Click(hangUp));
    ASSERT_TRUE(WaitFor(L"Результат отзвона: отменено")) << Narrow(Journal());

    // A Russian text typed into the memo, sent with a report to a number beginning with 7: it
    // goes to 8..., the journal says so without a blank, and the report follows.
    const std::size_t before = LinesOf(journal).size();
    ASSERT_TRUE(SetText(number, L"79161234567"));
    ASSERT_TRUE(Type(memo, L"Привет из Windows"));
    // The counter, right after the memo.
    EXPECT_EQ(TextOf(GetWindow(memo, GW_HWNDNEXT)), L"17 симв. · 1 SMS · осталось 53 · UCS2");
    ASSERT_TRUE(Click(report));
    ASSERT_TRUE(IsChecked(report));
    ASSERT_TRUE(Click(send));
    ASSERT_TRUE(WaitFor(L"Статус: 0", before)) << Narrow(Journal());
    const Lines sent = From(L"Сообщение на номер 89161234567отправлено успешно");
    ASSERT_EQ(sent.size(), 5u) << Narrow(Journal());
    EXPECT_EQ(sent[1], L"Сообщение на номер 89161234567 доставлено");
    EXPECT_EQ(sent[2], L"Тип: 2");
    EXPECT_EQ(sent[3].rfind(L"MR: ", 0), 0u);
    EXPECT_EQ(sent[4], L"Статус: 0");
    // The text in UCS2 as the phone got it: "Привет" is 041F 0440 0438 0432 0435 0442.
    EXPECT_NE(Traffic().find("041F04400438043204350442"), std::string::npos) << Traffic();
    EXPECT_TRUE(IsWindowEnabled(send));

    // An incoming message in Cyrillic, and the number field ready to answer it.
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79035550101 Добрый день"));
    ASSERT_TRUE(WaitFor(L"Текст: Добрый день")) << Narrow(Journal());
    ASSERT_TRUE(WaitFor(L"Статус: 0", LinesOf(journal).size() - 3)) << Narrow(Journal());
    EXPECT_EQ(From(L"Входящая SMS"),
              (Lines{L"Входящая SMS", L"Номер: 79035550101", L"Текст: Добрый день", L"Тип: 0",
                     L"MR: 0", L"Статус: 0"}));
    EXPECT_EQ(TextOf(number), L"89035550101");

    // A ring with its caller.
    ASSERT_TRUE(SimulatedPhone::Tell("ring 79005555555"));
    ASSERT_TRUE(WaitFor(L"Входящий вызов")) << Narrow(Journal());
    ASSERT_TRUE(WaitFor(L"Номер: 79005555555")) << Narrow(Journal());
    ASSERT_TRUE(SimulatedPhone::Tell("stop"));

    // The picture of the window for the README (docs/console-shot-windows.sh), taller than
    // designed so that the journal shows the session: it grows with the window.
    RECT place{};
    GetWindowRect(form, &place);
    SetWindowPos(form, nullptr, 0, 0, place.right - place.left, place.bottom - place.top + 190,
                 SWP_NOMOVE | SWP_NOZORDER);
    SendMessageTimeoutW(journal, EM_SCROLLCARET, 0, 0, SMTO_NORMAL, 5000, nullptr);
    Sleep(500);  // drawn
    EXPECT_TRUE(SaveWindowPicture(form, CurrentFolder() + L"\\console-windows.png"));
}

TEST_F(ConsoleTest, MuteAndLevelGoToThePhone) {
    Initialize();
    ASSERT_TRUE(Click(mute));
    EXPECT_TRUE(IsChecked(mute));
    // The track bar as the arrow keys move it: every position on the way is one change.
    ASSERT_TRUE(PressKey(level, VK_RIGHT));
    ASSERT_TRUE(PressKey(level, VK_RIGHT));
    ASSERT_TRUE(PressKey(level, VK_END));
    ASSERT_TRUE(Click(mute));
    EXPECT_FALSE(IsChecked(mute));
    const std::string traffic = Traffic();
    const std::size_t muted = traffic.find(">> AT+CMUT=1");
    const std::size_t one = traffic.find(">> AT+CLVL=1", muted);
    const std::size_t two = traffic.find(">> AT+CLVL=2", one);
    const std::size_t four = traffic.find(">> AT+CLVL=4", two);
    const std::size_t unmuted = traffic.find(">> AT+CMUT=0", four);
    EXPECT_NE(unmuted, std::string::npos) << traffic;
    EXPECT_EQ(Count(traffic, "AT+CLVL="), 3u) << traffic;
    EXPECT_TRUE(LinesOf(journal).empty()) << Narrow(Journal());
}

// The parts of a long text go each with its reference; a long message received is one entry.
TEST_F(ConsoleTest, LongMessagesBothWays) {
    Initialize();
    std::wstring text;
    while (text.size() < 150) text += L"Длинное сообщение из консоли. ";
    ASSERT_TRUE(SetText(number, L"89161234567"));
    ASSERT_TRUE(SetText(memo, text));
    ASSERT_TRUE(Click(send));
    ASSERT_TRUE(WaitFor(L"Частей: 3")) << Narrow(Journal());
    const Lines sent = From(L"Сообщение на номер 89161234567отправлено успешно");
    ASSERT_EQ(sent.size(), 3u) << Narrow(Journal());
    EXPECT_EQ(sent[2].rfind(L"MR: ", 0), 0u);
    EXPECT_EQ(std::count(sent[2].begin(), sent[2].end(), L','), 2);
    EXPECT_EQ(Count(Traffic(), ">> AT+CMGS="), 3u);

    const std::size_t before = LinesOf(journal).size();
    std::string received;
    while (received.size() < 300) received += "Ответ из трёх частей. ";
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79035550101 " + received));
    ASSERT_TRUE(WaitFor(L"Статус: 0", before)) << Narrow(Journal());
    const Lines entry = From(L"Входящая SMS");
    ASSERT_EQ(entry.size(), 7u) << Narrow(Journal());
    EXPECT_EQ(entry[1], L"Номер: 79035550101");
    // The phone's parts, joined in order.
    EXPECT_EQ(entry[2], L"Текст: " + Wide(received));
    EXPECT_EQ(entry[3], L"Частей: 3");
}

// What the operator does while an operation waits for a slow phone: presses of the buttons that
// start an operation are dropped, typing and the mute box and the track bar are kept and reach
// the phone once the operation is over; a double click is one click.
TEST_F(ConsoleTest, WhatTheOperatorDoesWhileAnOperationRuns) {
    Initialize();
    ASSERT_TRUE(SetText(number, L"8916123456"));
    SendMessageW(number, EM_SETSEL, 10, 10);  // the caret at the end, where typing goes
    ASSERT_TRUE(SetText(memo, L"slow"));
    ASSERT_TRUE(SimulatedPhone::Tell("answer-delay 700"));
    PostClick(send);
    ASSERT_TRUE(
        WaitUntil([&] { return Traffic().find(">> AT+CMGS=") != std::string::npos; }, kWait));
    PostClick(send);
    PostClick(dial);
    PostClick(mute);
    PostMessageW(number, WM_CHAR, L'7', 1);
    PostMessageW(level, WM_KEYDOWN, VK_RIGHT, 1);
    PostMessageW(level, WM_KEYUP, VK_RIGHT, 0xC0000001);
    ASSERT_TRUE(WaitFor(L"Сообщение на номер 8916123456отправлено успешно")) << Narrow(Journal());
    ASSERT_TRUE(
        WaitUntil([&] { return Traffic().find(">> AT+CLVL=1") != std::string::npos; }, kWait))
        << Traffic();
    ASSERT_TRUE(SimulatedPhone::Tell("answer-delay 0"));
    const std::string traffic = Traffic();
    EXPECT_EQ(Count(traffic, ">> AT+CMGS="), 1u) << traffic;
    EXPECT_EQ(Count(traffic, ">> ATD"), 0u) << traffic;
    EXPECT_EQ(Count(traffic, ">> AT+CMUT=1"), 1u) << traffic;
    EXPECT_EQ(TextOf(number), L"89161234567");
    EXPECT_TRUE(IsChecked(mute));

    // A double click on the mute box is one click.
    PostDoubleClick(mute);
    ASSERT_TRUE(
        WaitUntil([&] { return Traffic().find(">> AT+CMUT=0") != std::string::npos; }, kWait));
    Sleep(300);
    EXPECT_FALSE(IsChecked(mute));
    EXPECT_EQ(Count(Traffic(), ">> AT+CMUT="), 2u) << Traffic();
}

// Refusals and failures reach the journal with their contexts; the window stays as it was.
TEST_F(ConsoleTest, FailuresInTheJournal) {
    // A port that does not exist: the window stays not initialised, and can try again.
    ASSERT_TRUE(SetText(portBox, L"COM99"));
    ASSERT_TRUE(Click(init));
    EXPECT_EQ(LinesOf(journal), (Lines{L"Ошибка: Невозможно инициализировать объект (0, COM99)"
                                       L"|TarvoHelp.TTarvoHelp.InitializeCellObject"}));
    EXPECT_TRUE(IsWindowEnabled(init));
    ASSERT_TRUE(SetText(portBox, port));
    Initialize();

    // A call that stays in dialling: the driver refuses another dial and the mute, and the box
    // shows the microphone as it is.
    ASSERT_TRUE(SimulatedPhone::Tell("ignore ATD*"));
    ASSERT_TRUE(SetText(number, L"112"));
    ASSERT_TRUE(Click(dial));
    ASSERT_TRUE(
        WaitUntil([&] { return Traffic().find(">> ATD112;") != std::string::npos; }, kWait));
    ASSERT_TRUE(Click(dial));
    ASSERT_TRUE(Click(mute));
    EXPECT_FALSE(IsChecked(mute));
    // Characters code page 1251 lacks: refused before anything is sent.
    ASSERT_TRUE(SetText(number, L"8916 😀"));
    ASSERT_TRUE(SetText(memo, L"x"));
    ASSERT_TRUE(Click(send));
    EXPECT_EQ(From(L"Ошибка: Набор номера не был осуществлен (0, 112)"
                   L"|TarvoHelp.TTarvoHelp.CellObjectDial"),
              (Lines{L"Ошибка: Набор номера не был осуществлен (0, 112)"
                     L"|TarvoHelp.TTarvoHelp.CellObjectDial",
                     L"Ошибка: Не удалось приглушить звук (0)|TarvoHelp.TTarvoHelp.CellObjectMute",
                     L"Ошибка: Не удалось отправить сообщение (0, 8916 😀): номер содержит "
                     L"символы, которых нет в кодовой странице 1251: \"😀\" (U+1F600)"
                     L"|TarvoHelp.TTarvoHelp.CellObjectMessage",
                     L"Не удалось отправить SMS на номер 8916 😀"}));
    EXPECT_EQ(Count(Traffic(), "AT+CMGS"), 0u);
}

// The driver says once that the line is gone; the window is back to not initialised, and its
// initialisation button tries again.
TEST_F(ConsoleTest, ALostLineAndInitialisingAgain) {
    Initialize();
    ASSERT_TRUE(SimulatedPhone::Tell("quit"));
    ASSERT_TRUE(WaitFor(L"Связь с телефоном потеряна")) << Narrow(Journal());
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(init) != FALSE; }, kWait));
    EXPECT_FALSE(IsWindowEnabled(dial));
    EXPECT_FALSE(IsWindowEnabled(send));
    // The phone is gone for good here: the attempt is refused, and the button stays.
    ASSERT_TRUE(Click(init));
    EXPECT_TRUE(IsWindowEnabled(init));
    const Lines lines = LinesOf(journal);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Связь с телефоном потеряна"), 1);
    EXPECT_EQ(lines.back(), L"Ошибка: Невозможно инициализировать объект (0, " + port +
                                L")|TarvoHelp.TTarvoHelp.InitializeCellObject");
}

// A file-name edit's browse button: the save dialog with the form's filters, and a name with a
// blank put into the edit in quotes (read back without them: the driver gets the plain name).
TEST_F(ConsoleTest, BrowseGivesTheNameInQuotes) {
    const std::wstring folder = L"C:\\tarvo logs " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    const HWND conf = ControlAfterLabel(form, L"Файл конфигурации:");
    const HWND browse = GetWindow(conf, GW_HWNDNEXT);
    ASSERT_EQ(TextOf(browse), L"...");
    // Posted: the dialog holds the click until it is closed.
    PostMessageW(browse, BM_CLICK, 0, 0);
    const HWND dialog = console->WaitForWindow(L"#32770", L"Файл конфигурации", kWait);
    ASSERT_NE(dialog, nullptr);
    // The file types, as the form has them: the first names *.ini and lists *.conf.
    const HWND types = GetDlgItem(dialog, 0x470);  // cmb1, the dialog's file type box
    ASSERT_NE(types, nullptr);
    LRESULT count = 0;
    SendMessageTimeoutW(types, CB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000,
                        reinterpret_cast<PDWORD_PTR>(&count));
    EXPECT_EQ(count, 2);
    wchar_t first[64] = {};
    SendMessageTimeoutW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first), SMTO_NORMAL, 5000,
                        nullptr);
    EXPECT_STREQ(first, L"Ini-файлы (*.ini)");
    const std::wstring name = folder + L"\\cell.conf";
    // The file name: cmb13 in an Explorer-style dialog, edt1 in an old one.
    HWND file = GetDlgItem(dialog, 0x47C);
    if (file == nullptr) file = GetDlgItem(dialog, 0x480);
    ASSERT_TRUE(SetText(file, name));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(conf) == L"\"" + name + L"\""; }, kWait))
        << Narrow(TextOf(conf));
    RemoveDirectoryW(folder.c_str());
}

// A console started beside a library missing or one that lacks an export: a message box says
// which, and the program ends with status 1 once it is closed.
struct MissingCase {
    const char *name;
    std::vector<std::wstring> files;  // copied beside TarvoTest.exe, as name=source or name
    const wchar_t *message;
};

class MissingLibraryTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibraryTest, SaysWhichAndEnds) {
    const MissingCase &c = GetParam();
    const std::wstring bin = CurrentFolder();
    const std::wstring folder =
        TempFolder() + L"tarvo-console-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    std::vector<std::wstring> copies = {L"TarvoTest.exe"};
    for (const std::wstring &file : c.files) {
        const std::size_t equals = file.find(L'=');
        const std::wstring name = file.substr(0, equals);
        const std::wstring source = equals == std::wstring::npos ? name : file.substr(equals + 1);
        ASSERT_TRUE(CopyFileW((bin + L"\\" + source).c_str(), (folder + name).c_str(), FALSE))
            << Narrow(source);
        copies.push_back(name);
    }
    ASSERT_TRUE(
        CopyFileW((bin + L"\\TarvoTest.exe").c_str(), (folder + L"TarvoTest.exe").c_str(), FALSE));
    {
        ConsoleProcess console(folder + L"TarvoTest.exe", L"", folder);
        ASSERT_TRUE(console.Started());
        HWND box = console.WaitForWindow(L"#32770", kCaption, kWait);
        ASSERT_NE(box, nullptr) << "no message";
        std::wstring shown;
        for (HWND child : Children(box)) {
            if (HasClass(child, L"Static") && TextOf(child).size() > shown.size()) {
                shown = TextOf(child);
            }
        }
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(console.WaitForWindow(L"TMainForm", nullptr, 0ms), nullptr);
        ASSERT_TRUE(Click(GetDlgItem(box, IDOK)));
        EXPECT_EQ(console.WaitForExit(kWait), 1);
    }
    for (const std::wstring &name : copies) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Console, MissingLibraryTest,
    ::testing::Values(
        // The bridge needs the driver: both fail to load, and the driver is named.
        MissingCase{"Driver",
                    {L"tarvo_help.dll"},
                    L"Не удалось загрузить библиотеку \"tarvo.dll\"|TarvoHelp.TTarvoHelp.Create"},
        MissingCase{"Bridge",
                    {L"tarvo.dll"},
                    L"Не удалось загрузить библиотеку \"tarvo_help.dll\""
                    L"|TarvoHelp.TTarvoHelp.Create"},
        // A bridge without CellObjectReadSms, which no operation of the main window calls.
        MissingCase{"Export",
                    {L"tarvo.dll", L"tarvo_help.dll=incomplete_bridge.dll"},
                    L"Не соответствие прототипов функций в загружаемой библиотеке "
                    L"\"tarvo_help.dll\"|TarvoHelp.TTarvoHelp.Create"}),
    [](const ::testing::TestParamInfo<MissingCase> &param) { return param.param.name; });

// The main window in this process, with the real libraries: the journal grows with the window
// while the rest keeps its place, and a change of DPI lays the window out again at its scale.
class MainFormLayoutTest : public ::testing::Test {
  protected:
    static RECT PlaceOf(HWND form, HWND control) {
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT *>(&place), 2);
        return place;
    }
};

TEST_F(MainFormLayoutTest, JournalGrowsWithTheWindowAndEverythingFollowsTheDpi) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    tarvo::console::win32::TMainForm main;
    const HWND form = main.window();
    ASSERT_EQ(main.dpi(), 96u) << "laid out at the design's DPI here";
    const HWND journal = ControlAfterLabel(form, L"Журнал:");
    const HWND init = FindControl(form, L"Button", L"Инициализация");
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 350);
    EXPECT_EQ(client.bottom, 551);
    const RECT designed = PlaceOf(form, journal);
    EXPECT_EQ(designed.left, 9);
    EXPECT_EQ(designed.top, 435);
    EXPECT_EQ(designed.right - designed.left, 336);
    EXPECT_EQ(designed.bottom - designed.top, 108);

    RECT window{};
    GetWindowRect(form, &window);
    SetWindowPos(form, nullptr, 0, 0, window.right - window.left + 100,
                 window.bottom - window.top + 50, SWP_NOMOVE | SWP_NOZORDER);
    const RECT grown = PlaceOf(form, journal);
    EXPECT_EQ(grown.right - grown.left, 436);
    EXPECT_EQ(grown.bottom - grown.top, 158);
    EXPECT_EQ(PlaceOf(form, init).left, 232);

    // Another monitor, at 144 dpi: Windows suggests the window's new place and size.
    RECT suggested{0, 0, 0, 0};
    GetWindowRect(form, &suggested);
    suggested.right = suggested.left + (suggested.right - suggested.left) * 3 / 2;
    suggested.bottom = suggested.top + (suggested.bottom - suggested.top) * 3 / 2;
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(main.dpi(), 144u);
    const RECT button = PlaceOf(form, init);
    EXPECT_EQ(button.left, 348);
    EXPECT_EQ(button.right - button.left, 146);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(init, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -16);
}

}  // namespace
}  // namespace tarvo::test
