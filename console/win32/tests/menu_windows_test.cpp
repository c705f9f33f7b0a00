// The windows of the menu "Окна" of TarvoTest.exe under Wine, each opened as the menu opens it
// and driven through its controls against the simulated phone: the SMS storages with a long
// message joined and a message deleted after the question, the line traffic with its filter,
// find and pause, the phone's and network's status, and the AT terminal with its refusals, its
// question and its offer to initialise again, its time for each command and its cancel.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console_fixture.h"
#include "control_ids.h"

namespace tarvo::test {
namespace {

class MenuWindowsTest : public ConsoleTest {
  protected:
    // The terminal's state line says that a command runs.
    static bool Running(HWND state) {
        static const std::wstring running = L"Выполняется ";
        return TextOf(state).rfind(running, 0) == 0;
    }

    // Opens a window of the menu as its item does, and finds it.
    HWND Open(int command, const wchar_t *className, const wchar_t *caption) {
        PostMessageW(form, WM_COMMAND, static_cast<WPARAM>(command), 0);
        return console->WaitForWindow(className, caption, kWait);
    }
};

TEST_F(MenuWindowsTest, StoragesListMessagesJoinLongOnesAndDeleteAfterTheQuestion) {
    Initialize();
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79161234567 Привет"));
    ASSERT_TRUE(WaitFor(L"Текст: Привет"));
    std::string text;
    while (text.size() < 300) text += "Длинное сообщение в памяти. ";
    ASSERT_TRUE(SimulatedPhone::Tell("sms 79035550101 " + text));
    ASSERT_TRUE(WaitFor(L"Частей: 3")) << Narrow(Journal());

    HWND storages = Open(IDM_STORAGES, L"TStorageForm", L"Память SMS");
    ASSERT_NE(storages, nullptr);
    HWND memories = ControlAfterLabel(storages, L"Память:");
    HWND messages = ControlAfterLabel(storages, L"Сообщения:");
    HWND detail = ControlAfterLabel(storages, L"Текст:");
    HWND status = GetDlgItem(storages, IDC_STORAGE_STATUS);
    ASSERT_TRUE(HasClass(memories, WC_LISTVIEWW));
    ASSERT_TRUE(HasClass(messages, WC_LISTVIEWW));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(status) == L"SM: сообщений 2"; }, kWait))
        << Narrow(TextOf(status));
    EXPECT_EQ(ListText(memories, 0, 0), L"SM");
    EXPECT_EQ(ListText(memories, 0, 1), L"4");
    const std::vector<std::wstring> rows = ListRows(messages, 7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], L"1|входящее|79161234567||Привет||");
    EXPECT_EQ(rows[1], L"2–4|входящее|79035550101|3|" + Wide(text) + L"||");

    // The whole text of the one chosen, below the list.
    ASSERT_TRUE(SelectListRow(messages, 0));
    EXPECT_EQ(TextOf(detail), L"Привет");
    // Deleted after the question, and read again.
    // Posted: the question holds the click until it is answered.
    PostMessageW(FindControl(storages, L"Button", L"Удалить"), BM_CLICK, 0, 0);
    HWND question = WaitForMessageBox(console->id(), L"Память SMS", kWait);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(MessageBoxText(question), L"Удалить выбранные сообщения (1) из памяти SM?");
    ASSERT_TRUE(Click(GetDlgItem(question, IDYES)));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(status) == L"SM: сообщений 1"; }, kWait))
        << Narrow(TextOf(status));
    // The phone refuses to read the emptied location: listed as not read, never as a message.
    EXPECT_EQ(ListRows(messages, 7),
              (std::vector<std::wstring>{
                  L"1|не прочитано|||ячейка пуста или телефон отказал в её чтении||",
                  L"2–4|входящее|79035550101|3|" + Wide(text) + L"||"}));
    EXPECT_EQ(ListText(memories, 0, 1), L"3");
}

TEST_F(MenuWindowsTest, TrafficFollowsTheLogFiltersFindsAndPauses) {
    Initialize();
    HWND traffic = Open(IDM_TRAFFIC, L"TTrafficForm", L"Трафик линии");
    ASSERT_NE(traffic, nullptr);
    HWND list = ControlAfterLabel(traffic, L"Строки журнала работы:");
    HWND filter = ControlAfterLabel(traffic, L"Фильтр:");
    HWND find = ControlAfterLabel(traffic, L"Поиск:");
    HWND state = GetDlgItem(traffic, IDC_TRAFFIC_STATE);
    ASSERT_TRUE(HasClass(list, WC_LISTVIEWW));
    ASSERT_TRUE(HasClass(ControlAfterLabel(traffic, L"Направление:"), L"ComboBox"));
    ASSERT_TRUE(WaitUntil([&] { return ListRowCount(list) > 4; }, kWait));
    EXPECT_NE(ListText(list, 0, 0).find(L" >> AT"), std::wstring::npos)
        << Narrow(ListText(list, 0, 0));
    EXPECT_EQ(TextOf(state).rfind(log, 0), 0u) << Narrow(TextOf(state));

    // Only the lines that hold the text.
    const int all = ListRowCount(list);
    ASSERT_TRUE(SetText(filter, L"cpms"));
    const int shown = ListRowCount(list);
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown, all);
    for (int row = 0; row < shown; ++row) {
        EXPECT_NE(ListText(list, row, 0).find(L"CPMS"), std::wstring::npos);
    }
    EXPECT_NE(TextOf(state).find(L"показано: " + std::to_wstring(shown)), std::wstring::npos);
    ASSERT_TRUE(SetText(filter, L""));
    ASSERT_EQ(ListRowCount(list), all);

    // Find: the next line that holds the text is chosen.
    ASSERT_TRUE(SetText(find, L"CNMI"));
    ASSERT_TRUE(Click(FindControl(traffic, L"Button", L"Найти")));
    const int found = SelectedListRow(list);
    ASSERT_GE(found, 0);
    EXPECT_NE(ListText(list, found, 0).find(L"CNMI"), std::wstring::npos);

    // Paused, it takes no new lines; again, it catches up.
    ASSERT_TRUE(Click(FindControl(traffic, L"Button", L"Пауза")));
    EXPECT_NE(TextOf(state).find(L"— пауза"), std::wstring::npos);
    const int before = ListRowCount(list);
    ASSERT_TRUE(SetText(number, L"0611"));
    ASSERT_TRUE(Click(dial));
    ASSERT_TRUE(WaitFor(L"Результат отзвона: успешно"));
    Sleep(500);
    EXPECT_EQ(ListRowCount(list), before);
    ASSERT_TRUE(Click(FindControl(traffic, L"Button", L"Пауза")));
    ASSERT_TRUE(WaitUntil([&] { return ListRowCount(list) > before; }, kWait));
}

TEST_F(MenuWindowsTest, StatusShowsWhatThePhoneSaysAndAsksAgain) {
    Initialize();
    HWND status = Open(IDM_STATUS, L"TStatusForm", L"Телефон и сеть");
    ASSERT_NE(status, nullptr);
    const auto value = [&](const wchar_t *label) { return ControlAfterLabel(status, label); };
    ASSERT_TRUE(WaitUntil([&] { return TextOf(value(L"Модель:")) == L"Simulated phone"; }, kWait));
    EXPECT_EQ(TextOf(value(L"Производитель:")), L"Tarvo");
    EXPECT_EQ(TextOf(value(L"IMEI:")), L"490154203237518");
    EXPECT_EQ(TextOf(value(L"Сигнал:")), L"-73 дБм (уровень 20 из 31)");
    EXPECT_EQ(TextOf(value(L"Регистрация:")), L"зарегистрирован в домашней сети");
    // What the phone does not give reads "неизвестно", greyed.
    for (HWND field : {value(L"Производитель:"), value(L"IMSI:")}) {
        const bool unknown = TextOf(field) == L"неизвестно";
        EXPECT_EQ(IsWindowEnabled(field) == FALSE, unknown) << Narrow(TextOf(field));
    }
    // Asked again on the button.
    ASSERT_TRUE(SimulatedPhone::Tell("signal 10"));
    ASSERT_TRUE(Click(FindControl(status, L"Button", L"Обновить")));
    ASSERT_TRUE(WaitUntil(
        [&] { return TextOf(value(L"Сигнал:")) == L"-93 дБм (уровень 10 из 31)"; }, kWait))
        << Narrow(TextOf(value(L"Сигнал:")));
}

TEST_F(MenuWindowsTest, TerminalSendsRefusesAsksAndOffersToInitialiseAgain) {
    Initialize();
    HWND terminal = Open(IDM_TERMINAL, L"TTerminalForm", L"Терминал AT");
    ASSERT_NE(terminal, nullptr);
    HWND line = ControlAfterLabel(terminal, L"Команда:");
    HWND dialogue = ControlAfterLabel(terminal, L"Команды и ответы:");
    HWND sendCommand = FindControl(terminal, L"Button", L"Отправить");
    ASSERT_TRUE(HasClass(line, L"Edit"));
    ASSERT_TRUE(HasClass(ControlAfterLabel(terminal, L"Ждать ответа:"), L"Edit"));

    ASSERT_TRUE(SetText(line, L"AT+CSQ"));
    ASSERT_TRUE(Click(sendCommand));
    ASSERT_TRUE(WaitForLine(dialogue, L"OK", kWait)) << Narrow(TextOf(dialogue));
    EXPECT_EQ(LinesOf(dialogue), (Lines{L">> AT+CSQ", L"+CSQ: 20,0", L"OK"}));
    EXPECT_EQ(TextOf(line), L"");

    // "АТ" in Cyrillic letters: refused with the reason, nothing sent, the line kept.
    ASSERT_TRUE(SetText(line, L"АТ+CSQ"));
    ASSERT_TRUE(Click(sendCommand));
    EXPECT_EQ(LinesOf(dialogue).back(),
              L"✗ не отправлено: команда должна начинаться с AT (латинскими буквами)");
    EXPECT_EQ(TextOf(line), L"АТ+CSQ");
    // Up brings back the commands before.
    ASSERT_TRUE(SetText(line, L""));
    ASSERT_TRUE(PressKey(line, VK_UP));
    ASSERT_TRUE(PressKey(line, VK_UP));
    EXPECT_EQ(TextOf(line), L"AT+CSQ");

    // A command that changes what the driver relies on goes after the question, and the window
    // offers to initialise the phone again.
    ASSERT_TRUE(SetText(line, L"ATE1"));
    PostMessageW(sendCommand, BM_CLICK, 0, 0);
    HWND question = WaitForMessageBox(console->id(), L"Терминал AT", kWait);
    ASSERT_NE(question, nullptr);
    EXPECT_NE(MessageBoxText(question).find(L"эхо команд (ATE)"), std::wstring::npos)
        << Narrow(MessageBoxText(question));
    ASSERT_TRUE(Click(GetDlgItem(question, IDYES)));
    HWND again = FindControl(terminal, L"Button", L"Инициализировать заново");
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(again) != FALSE; }, kWait))
        << Narrow(TextOf(dialogue));
    ASSERT_TRUE(Click(again));
    ASSERT_TRUE(WaitForLine(dialogue, L"Телефон инициализирован заново", kWait))
        << Narrow(TextOf(dialogue));
    EXPECT_FALSE(IsWindowEnabled(init));
    ASSERT_TRUE(SetText(line, L"AT"));
    const std::size_t sent = LinesOf(dialogue).size();
    ASSERT_TRUE(Click(sendCommand));
    ASSERT_TRUE(WaitForLine(dialogue, L"OK", kWait, sent))
        << Narrow(TextOf(dialogue)) << "\nline: " << Narrow(TextOf(line))
        << "\nstate: " << Narrow(TextOf(GetDlgItem(terminal, IDC_TERMINAL_STATE)));
    const Lines last = LinesOf(dialogue);
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(Lines(last.end() - 2, last.end()), (Lines{L">> AT", L"OK"})) << "echo is off again";
}

// A network scan is given minutes without being asked; the window shows it running with the
// seconds gone, and Esc or "Отмена" ends it at once, its late answer no later command's. A time
// chosen in the box is every command's.
TEST_F(MenuWindowsTest, TerminalGivesAScanItsTimeShowsItRunningAndCancelsIt) {
    ASSERT_TRUE(SimulatedPhone::Tell("stall 3000 AT+COPS=?"));
    Initialize();
    HWND terminal = Open(IDM_TERMINAL, L"TTerminalForm", L"Терминал AT");
    ASSERT_NE(terminal, nullptr);
    HWND line = ControlAfterLabel(terminal, L"Команда:");
    HWND dialogue = ControlAfterLabel(terminal, L"Команды и ответы:");
    HWND timeout = ControlAfterLabel(terminal, L"Ждать ответа:");
    HWND sendCommand = FindControl(terminal, L"Button", L"Отправить");
    HWND cancel = FindControl(terminal, L"Button", L"Отмена");
    HWND state = GetDlgItem(terminal, IDC_TERMINAL_STATE);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(TextOf(timeout), L"авто");
    EXPECT_FALSE(IsWindowEnabled(cancel));
    const auto idle = [&] { return IsWindowEnabled(sendCommand) != FALSE; };
    const std::wstring cancelled = L"✗ отменено через ";

    // Cancelled with Esc, pressed in the command line.
    ASSERT_TRUE(SetText(line, L"AT+COPS=?"));
    ASSERT_TRUE(Click(sendCommand));
    EXPECT_TRUE(IsWindowEnabled(cancel));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TextOf(state) ==
                   L"Выполняется AT+COPS=?: 1 с (телефон может молчать до 180 с). Esc — отмена";
        },
        kWait))
        << Narrow(TextOf(state));
    PostKey(line, VK_ESCAPE);
    ASSERT_TRUE(WaitUntil(idle, kWait)) << Narrow(TextOf(state));
    Lines lines = LinesOf(dialogue);
    ASSERT_EQ(lines.size(), 2u) << Narrow(TextOf(dialogue));
    EXPECT_EQ(lines[0], L">> AT+COPS=?");
    EXPECT_EQ(lines[1].rfind(cancelled, 0), 0u) << Narrow(lines[1]);
    EXPECT_EQ(TextOf(state), L"");
    EXPECT_FALSE(IsWindowEnabled(cancel));

    // The scan's list comes a moment later and goes to no one.
    ASSERT_TRUE(SetText(line, L"AT+CSQ"));
    ASSERT_TRUE(Click(sendCommand));
    ASSERT_TRUE(WaitForLine(dialogue, L"OK", kWait, 2)) << Narrow(TextOf(dialogue));
    lines = LinesOf(dialogue);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), (Lines{L">> AT+CSQ", L"+CSQ: 20,0", L"OK"}));

    // Cancelled with the button.
    ASSERT_TRUE(SetText(line, L"AT+COPS=?"));
    ASSERT_TRUE(Click(sendCommand));
    ASSERT_TRUE(WaitUntil([&] { return Running(state); }, kWait));
    ASSERT_TRUE(Click(cancel));
    ASSERT_TRUE(WaitUntil(idle, kWait)) << Narrow(TextOf(state));
    lines = LinesOf(dialogue);
    ASSERT_EQ(lines.size(), 7u) << Narrow(TextOf(dialogue));
    EXPECT_EQ(lines[6].rfind(cancelled, 0), 0u) << Narrow(lines[6]);

    // The box steps from "авто" to seconds of the operator's, for every command.
    ASSERT_TRUE(PressKey(timeout, VK_UP));
    EXPECT_EQ(TextOf(timeout), L"1");
    ASSERT_TRUE(PressKey(timeout, VK_DOWN));
    EXPECT_EQ(TextOf(timeout), L"авто");
    ASSERT_TRUE(SetText(timeout, L"2"));
    ASSERT_TRUE(SimulatedPhone::Tell("ignore AT+CGMI"));
    ASSERT_TRUE(SetText(line, L"AT+CGMI"));
    ASSERT_TRUE(Click(sendCommand));
    ASSERT_TRUE(WaitForLine(dialogue, L"✗ нет ответа за 2 с", kWait, 7))
        << Narrow(TextOf(dialogue));
}

// The console closes at once while the terminal would wait minutes for a command.
TEST_F(MenuWindowsTest, ClosingTheConsoleCancelsACommandUnderWay) {
    ASSERT_TRUE(SimulatedPhone::Tell("ignore AT+COPS=?"));
    Initialize();
    HWND terminal = Open(IDM_TERMINAL, L"TTerminalForm", L"Терминал AT");
    ASSERT_NE(terminal, nullptr);
    HWND line = ControlAfterLabel(terminal, L"Команда:");
    HWND state = GetDlgItem(terminal, IDC_TERMINAL_STATE);
    ASSERT_TRUE(SetText(line, L"AT+COPS=?"));
    ASSERT_TRUE(Click(FindControl(terminal, L"Button", L"Отправить")));
    ASSERT_TRUE(WaitUntil([&] { return Running(state); }, kWait));
    HWND closing = std::exchange(form, nullptr);
    EXPECT_EQ(console->CloseAndWait(closing, kWait), 0);
}

}  // namespace
}  // namespace tarvo::test
