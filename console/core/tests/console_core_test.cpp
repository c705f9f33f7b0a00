// The consoles' core where neither console's tests reach it: the texts as the Windows console
// hands them in (lines ended by CR LF), journal lines, quoted file names, notifications that
// carry no record where one is expected, and a terminal command cancelled at every moment of
// its way to the driver. What both consoles show is tested through their windows
// (console/tests, console/win32/tests).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "at_command.h"
#include "background_job.h"
#include "file_name.h"
#include "journal_text.h"
#include "sms_counter.h"
#include "terminal_command.h"
#include "terminal_text.h"

namespace tarvo::console {
namespace {

using Lines = std::vector<std::string>;

struct MemoCase {
    const char *memo;
    const char *message;      // MemoMessage
    const char *longMessage;  // MemoLongMessage
};

TEST(MemoText, LinesEndedByLfOrCrLfGoWithCrLf) {
    const MemoCase cases[] = {
        {"", "", ""},
        {"Привет", "Привет\r\n", "Привет"},
        // Qt's plain text edit separates lines with LF, the Windows edit with CR LF.
        {"раз\nдва", "раз\r\nдва\r\n", "раз\r\nдва"},
        {"раз\r\nдва", "раз\r\nдва\r\n", "раз\r\nдва"},
        // A final line break ends the last line rather than starting an empty one.
        {"раз\r\n", "раз\r\n", "раз"},
        {"раз\r\n\r\n", "раз\r\n\r\n", "раз\r\n"},
        // A CR that ends no line is the operator's own.
        {"a\rb", "a\rb\r\n", "a\rb"},
    };
    for (const MemoCase &c : cases) {
        SCOPED_TRACE(c.memo);
        EXPECT_EQ(MemoMessage(c.memo), c.message);
        EXPECT_EQ(MemoLongMessage(c.memo), c.longMessage);
    }
    // The counter counts what goes: a CR LF typed into the Windows memo is two characters.
    EXPECT_EQ(CountSms(MemoLongMessage("ab\r\ncd")).message.characters, 6u);
    EXPECT_EQ(CountSms(MemoLongMessage("ab\ncd")).message.characters, 6u);
}

TEST(Journal, TextsBreakIntoLinesAtEveryLineEnd) {
    EXPECT_EQ(JournalLines("Входящий вызов"), Lines({"Входящий вызов"}));
    EXPECT_EQ(JournalLines("Текст: раз\r\nдва\rтри\nчетыре"),
              Lines({"Текст: раз", "два", "три", "четыре"}));
    EXPECT_EQ(JournalLines("Текст: "), Lines({"Текст: "}));
    EXPECT_EQ(JournalLines("a\n\nb"), Lines({"a", "", "b"}));
    EXPECT_EQ(ErrorLine("Отказ|TarvoHelp.TTarvoHelp.Create"),
              "Ошибка: Отказ|TarvoHelp.TTarvoHelp.Create");
}

TEST(FileNames, NamesWithBlanksAreQuotedAndReadBackWithout) {
    EXPECT_EQ(QuotedFileName("C:\\Tarvo\\cell.log"), "C:\\Tarvo\\cell.log");
    EXPECT_EQ(QuotedFileName("C:\\Program Files\\Tarvo\\cell.log"),
              "\"C:\\Program Files\\Tarvo\\cell.log\"");
    EXPECT_EQ(UnquotedFileName("\"C:\\Program Files\\Tarvo\\cell.log\""),
              "C:\\Program Files\\Tarvo\\cell.log");
    EXPECT_EQ(UnquotedFileName("C:\\cell.log"), "C:\\cell.log");
    EXPECT_EQ(UnquotedFileName("\""), "\"");
    EXPECT_EQ(UnquotedFileName(""), "");
}

// A record is read only for its own code, and only where there is one: anything else is an
// unknown notification, never a read through a stray address.
TEST(Notifications, RecordsAreReadOnlyForTheirOwnCodes) {
    SmsRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.number, "79161234567");
    std::strcpy(record.text, "\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет" in code page 1251
    const auto address = reinterpret_cast<std::intptr_t>(&record);

    const Notification sms = DescribeNotification(EventSms, address);
    EXPECT_EQ(sms.lines, Lines({"Входящая SMS", "Номер: 79161234567", "Текст: Привет", "Тип: 0",
                                "MR: 0", "Статус: 0"}));
    ASSERT_TRUE(sms.from.has_value());
    EXPECT_EQ(*sms.from, "79161234567");

    const Lines unknown = {"Неизвестный код извещения"};
    EXPECT_EQ(DescribeNotification(0x100 | EventSms, address).lines, unknown);
    EXPECT_EQ(DescribeNotification(EventSms, 0).lines, unknown);
    EXPECT_EQ(DescribeNotification(EventLongSms, 0).lines, unknown);
    EXPECT_FALSE(DescribeNotification(EventSms, 0).from.has_value());

    // The integer events compare their low byte only, as the window message carries them.
    const Notification result = DescribeNotification(0x100 | EventCallResult, 0x203);
    EXPECT_EQ(result.lines, Lines({"Результат отзвона: занято"}));
    EXPECT_TRUE(result.callResult);
    EXPECT_TRUE(DescribeNotification(EventLineLost, 0).lineLost);
}

TEST(CommandRules, BytesThatAreNoUtf8AreRefusedLikeCharactersCodePage1251Lacks) {
    EXPECT_EQ(CommandRefusal("AT\xFF"),
              "команда содержит символы, которых нет в кодовой странице 1251: U+FFFD");
    EXPECT_EQ(AnswerEndText(AnswerEnd::NoAnswer, false, 5), "нет ответа за 5 с");
    EXPECT_EQ(AnswerEndText(AnswerEnd::NoAnswer, true, 60),
              "ответ не завершён: нет ответа за 60 с");
    EXPECT_EQ(AnswerEndText(AnswerEnd::Ok, true, 5), "");
}

// The owner's side of a background job: its "window thread" is the test's, woken by the job.
class Owner {
  public:
    BackgroundJob job{[this] {
        std::lock_guard<std::mutex> guard(mutex_);
        woken_ = true;
        wake_.notify_one();
    }};

    // Runs what the job posted until `done` holds; false when it has not within 10 s.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            {
                std::unique_lock<std::mutex> guard(mutex_);
                if (!wake_.wait_until(guard, end, [this] { return woken_; })) return false;
                woken_ = false;
            }
            job.RunPosted();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

TEST(BackgroundJob, PostsRunInOrderOnTheOwnersThreadAndFinishedLast) {
    Owner owner;
    std::vector<int> seen;
    bool finished = false;
    ASSERT_TRUE(owner.job.Start(
        [&] {
            for (int i = 0; i < 100; ++i) owner.job.Post([&seen, i] { seen.push_back(i); });
        },
        [&] {
            finished = true;
            EXPECT_EQ(seen.size(), 100u) << "finished runs after everything the job posted";
        }));
    EXPECT_FALSE(owner.job.Start([] {}, [] {})) << "one job at a time";
    ASSERT_TRUE(owner.RunUntil([&] { return finished; }));
    EXPECT_FALSE(owner.job.Running());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);

    // A cancelled job ends at its next look; a new one starts afresh.
    bool stopped = false;
    ASSERT_TRUE(owner.job.Start(
        [&] {
            while (!owner.job.Cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { stopped = true; }));
    owner.job.Cancel();
    ASSERT_TRUE(owner.RunUntil([&] { return stopped; }));
    EXPECT_FALSE(owner.job.Cancelled() && owner.job.Running());
}

TEST(BackgroundJob, NothingPostedRunsOnceTheJobIsGone) {
    bool ran = false;
    {
        BackgroundJob job{nullptr};
        ASSERT_TRUE(job.Start([&] { job.Post([&ran] { ran = true; }); }, [&ran] { ran = true; }));
        job.Wait();
    }
    EXPECT_FALSE(ran);
}

TEST(TerminalTimeouts, EachCommandGetsItsKindsTimeUnlessTheOperatorChose) {
    struct Case {
        const char *command;
        int chosenSeconds;
        int timeoutMs;
    };
    const Case cases[] = {
        {"AT+CSQ", kTerminalAutoTimeout, 5000},
        {"AT+COPS=?", kTerminalAutoTimeout, 180000},
        {"at+csq;+cops=?", kTerminalAutoTimeout, 180000},
        {"AT+CUSD=1,\"*100#\"", kTerminalAutoTimeout, 120000},
        {"AT+COPS=?", 12, 12000},
        {"AT+CSQ", 600, 600000},
        {"AT+CSQ", 601, 600000},  // the driver's bound
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(TerminalTimeoutMs(c.command, c.chosenSeconds), c.timeoutMs);
    }
    // The Windows console's box holds text: "авто" and back.
    EXPECT_EQ(TimeoutBoxText(kTerminalAutoTimeout), "авто");
    EXPECT_EQ(TimeoutBoxText(12), "12");
    for (const char *text : {"авто", "", " ", "0", "000"}) {
        EXPECT_EQ(TimeoutBoxSeconds(text), kTerminalAutoTimeout) << text;
    }
    EXPECT_EQ(TimeoutBoxSeconds(" 12 "), 12);
    EXPECT_EQ(TimeoutBoxSeconds("авто12"), 12);  // typed after the word
    EXPECT_EQ(TimeoutBoxSeconds("0030"), 30);
    EXPECT_EQ(TimeoutBoxSeconds("601"), 600);
    EXPECT_EQ(TimeoutBoxSeconds("99999999999999999999999"), 600);
}

using Clock = TerminalCommand::Clock;
using Result = TTarvoHelp::CommandResult;
using Dialogue = std::vector<DialogueLine>;

DialogueLine Answer(const char *text) {
    return {DialogueKind::Answer, text};
}
DialogueLine Refusal(const std::string &text) {
    return {DialogueKind::Refusal, text};
}

const std::string kCancelledAfter7 =
    "✗ отменено через 7 с; ответ, если телефон ещё пришлёт его, драйвер пропустит";

// What the dialogue says after a command, cancelled or not while it was in the driver: a
// cancel that came too late for an answer already complete leaves that answer as it is.
TEST(TerminalCommand, TheDialogueSaysHowTheCommandEnded) {
    struct Case {
        const char *name;
        Result result;
        bool cancelled;
        Dialogue dialogue;
    };
    const Case cases[] = {
        {"answered",
         {true, "\r\n+COPS: (2,\"Tarvo\")\r\n\r\nOK\r\n", false},
         false,
         {Answer("+COPS: (2,\"Tarvo\")"), Answer("OK")}},
        {"answered as the cancel came", {true, "\r\nOK\r\n", false}, true, {Answer("OK")}},
        {"silent", {false, "", false}, false, {Refusal("✗ нет ответа за 180 с")}},
        {"cancelled", {false, "", false}, true, {Refusal(kCancelledAfter7)}},
        {"cancelled midway",
         {false, "\r\n+COPS: (2,", false},
         true,
         {Answer("+COPS: (2,"), Refusal(kCancelledAfter7)}},
        {"refused as the cancel came",
         {false, "\r\nERROR\r\n", false},
         true,
         {Answer("ERROR"), Refusal("✗ отказ телефона")}},
    };
    const Clock::time_point sent = Clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalCommand command("AT+COPS=?", TerminalTimeoutMs("AT+COPS=?", 0), sent);
        std::vector<std::string> calls;
        const Dialogue dialogue = command.Run([&](const std::string &text, std::int32_t ms) {
            calls.push_back(text + " " + std::to_string(ms));
            // The operator cancels while the driver waits for the phone.
            if (c.cancelled) {
                EXPECT_TRUE(command.Cancel(sent + std::chrono::milliseconds(7900)));
            }
            return c.result;
        });
        EXPECT_EQ(calls, std::vector<std::string>{"AT+COPS=? 180000"});
        EXPECT_EQ(dialogue, c.dialogue);
        EXPECT_FALSE(command.Cancel()) << "it has come back: nothing to cancel";
    }

    // A failure of the binding is said with its message.
    TerminalCommand failing("AT+CSQ", 5000);
    EXPECT_EQ(failing.Run([](const std::string &, std::int32_t) -> Result {
        throw std::runtime_error("Команда не отправлена");
    }),
              Dialogue{Refusal("✗ Команда не отправлена")});
}

TEST(TerminalCommand, TheStateLineCountsTheSecondsAndSaysWhenItIsCancelled) {
    const Clock::time_point sent = Clock::now();
    TerminalCommand command("AT+COPS=?", 180000, sent);
    EXPECT_EQ(command.State(sent + std::chrono::milliseconds(999)),
              "Выполняется AT+COPS=?: 0 с (телефон может молчать до 180 с). Esc — отмена");
    EXPECT_EQ(command.State(sent + std::chrono::seconds(61)),
              "Выполняется AT+COPS=?: 61 с (телефон может молчать до 180 с). Esc — отмена");
    EXPECT_TRUE(command.Cancel(sent + std::chrono::seconds(62)));
    EXPECT_FALSE(command.Cancel()) << "once";
    EXPECT_EQ(command.State(sent + std::chrono::seconds(63)), "Отмена AT+COPS=?…");
}

// A stand-in for the driver as the cancel sees it: CellCancelCommand tells a command that is
// inside CellCommand to stop, and says that none is before one has come in.
class CommandDriver {
  public:
    Result Command() {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        ++sent_;
        // A command that nobody cancels waits out its time-out: here a bound for the test.
        const bool told = stop_.wait_for(lock, std::chrono::seconds(10), [this] { return told_; });
        inside_ = false;
        return {false, told ? "" : "timed out", false};
    }
    bool Cancel() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!inside_) return false;
        told_ = true;
        stop_.notify_all();
        return true;
    }
    int sent() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable stop_;
    bool inside_ = false;
    bool told_ = false;
    int sent_ = 0;
};

// Cancelled before its worker set off, a command sends nothing and the driver is never asked.
TEST(TerminalCommand, CancelledBeforeItSetsOffNothingIsSent) {
    CommandDriver driver;
    TerminalCommand command("AT+COPS=?", 180000);
    EXPECT_TRUE(command.Cancel());
    int asked = 0;
    EXPECT_TRUE(command.TellDriver([&] {
        ++asked;
        return driver.Cancel();
    })) << "not there yet: to be told again";
    EXPECT_EQ(command.Run([&](const std::string &, std::int32_t) { return driver.Command(); }),
              Dialogue{Refusal("✗ отменено, не отправлено")});
    EXPECT_EQ(driver.sent(), 0);
    EXPECT_FALSE(command.TellDriver([&] {
        ++asked;
        return driver.Cancel();
    })) << "it has come back";
    EXPECT_EQ(asked, 1);
}

// The promise at every timing: whenever the cancel comes, on its own or as the slot is
// released, the command either never reaches the phone or is ended in the driver, and the
// dialogue says which; nothing waits out the time-out. Seeded, so a failure can be played
// again.
TEST(TerminalCommand, ACancelAtAnyMomentEndsTheCommandAtOnce) {
    // TARVO_SEED plays a failed series again.
    const char *given = std::getenv("TARVO_SEED");
    const unsigned seed =
        given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261218u;
    std::mt19937 random(seed);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        CommandDriver driver;
        const Clock::time_point sent = Clock::now();
        TerminalCommand command("AT+COPS=?", 180000, sent);
        const auto delay = [&] {
            return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random));
        };
        const auto workerDelay = delay();
        const auto cancelDelay = delay();
        const bool releasing = random() % 2 == 0;
        Dialogue dialogue;
        std::thread worker([&] {
            std::this_thread::sleep_for(workerDelay);
            dialogue =
                command.Run([&](const std::string &, std::int32_t) { return driver.Command(); });
        });
        std::this_thread::sleep_for(cancelDelay);
        const auto cancel = [&] { return driver.Cancel(); };
        if (releasing) {
            command.CancelNow(cancel, sent);
        } else {
            EXPECT_TRUE(command.Cancel(sent));
            // The window's timer, here a loop.
            while (command.TellDriver(cancel))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
        const Dialogue unsent{Refusal("✗ отменено, не отправлено")};
        const Dialogue ended{Refusal(
            "✗ отменено через 0 с; ответ, если телефон ещё пришлёт его, драйвер пропустит")};
        EXPECT_EQ(dialogue, driver.sent() == 0 ? unsent : ended);
        const auto unexpected = [] {
            ADD_FAILURE() << "the driver told again";
            return false;
        };
        EXPECT_FALSE(command.TellDriver(unexpected));
    }
}

}  // namespace
}  // namespace tarvo::console
