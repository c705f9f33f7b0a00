// The consoles' core where neither console's tests reach it: the texts as the Windows console
// hands them in (lines ended by CR LF), journal lines, quoted file names, and notifications
// that carry no record where one is expected. What both consoles show is tested through their
// windows (console/tests, console/win32/tests).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "at_command.h"
#include "background_job.h"
#include "file_name.h"
#include "journal_text.h"
#include "sms_counter.h"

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

}  // namespace
}  // namespace tarvo::console
