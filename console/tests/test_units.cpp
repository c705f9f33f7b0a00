// The console's small units, each without the window: texts for the bridge, the exception
// convention, the application-wide handler, the journal, the file-name edit, MustBeEight, and
// the rules for the operator's own AT commands.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "at_command.h"
#include "exception.h"
#include "filename_edit.h"
#include "handle_ex.h"
#include "journal.h"
#include "main_form.h"
#include "qt_text.h"
#include "storage_form.h"
#include "test_support.h"

namespace {

using tarvo::console::AnswerEnd;
using tarvo::console::Exception;

// The core's rules of the operator's commands, with the Qt console's strings.
QString CommandRefusal(const QString &command) {
    // The core takes and gives UTF-8 std::string, so the text is converted both ways and the
    // tables can hold plain QString literals. An empty result means the command may go.
    return ToQString(tarvo::console::CommandRefusal(ToUtf8(command)));
}
QStringList DriverSettingsChanged(const QString &command) {
    // The qualified name is needed: inside this function the bare name finds the wrapper itself,
    // which takes a QString.
    return ToQStringList(tarvo::console::DriverSettingsChanged(ToUtf8(command)));
}
AnswerEnd ClassifyAnswer(bool ok, const QByteArray &answer) {
    // The answer passes as raw bytes, not through ToUtf8(): it is in the phone's code page 1251,
    // and a conversion here would change the very bytes under test.
    return tarvo::console::ClassifyAnswer(ok, answer.toStdString());
}
QStringList AnswerLines(const QByteArray &answer) {
    return ToQStringList(tarvo::console::AnswerLines(answer.toStdString()));
}
QString VisibleCommand(const QString &command) {
    return ToQString(tarvo::console::VisibleCommand(ToUtf8(command)));
}
void RaiseWithContext(const QString &unit, const QString &operation) {
    // No exception is passed along, so the core has to take the one being handled. The tests
    // therefore call this inside a catch block.
    tarvo::console::RaiseWithContext(ToUtf8(unit), ToUtf8(operation));
}

// Throws from event(), the point where an exception would leave Qt's delivery and has to be caught
// by the application object. Set thrower before a User event arrives: calling an empty
// std::function throws std::bad_function_call, which would then be the exception reported.
class ThrowingObject : public QObject {
  public:
    std::function<void()> thrower;
    bool event(QEvent *e) override {
        // Limited to User events, so that events Qt sends on its own do not set off the exception.
        // When thrower throws, QObject::event() below is not reached.
        if (e->type() == QEvent::User) thrower();
        return QObject::event(e);
    }
};

}  // namespace

// Qt Test finds these slots through the meta object and pairs a slot with its _data slot by name:
// the function runs once for each row, with the row's values fetched by QFETCH. Renaming one of a
// pair breaks the link, so rename both and keep the column names in step with QFETCH.
class UnitsTest : public QObject {
    Q_OBJECT
  private slots:
    void bridgeText_data();
    void bridgeText();
    void reportStatusInWords_data();
    void reportStatusInWords();
    void qtSpeaksRussian();
    void contextKeepsClassAndGathersInnermostFirst();
    void contextOnForeignExceptions();
    void applicationHandlerGetsEscapedExceptions();
    void journalAppendsLines();
    void filenameEditQuotesNamesWithBlanks_data();
    void filenameEditQuotesNamesWithBlanks();
    void mustBeEight_data();
    void mustBeEight();
    void commandRefusal_data();
    void commandRefusal();
    void driverSettingsChanged_data();
    void driverSettingsChanged();
    void answerEnd_data();
    void answerEnd();
    void answerLinesAreReadable();
};

void UnitsTest::bridgeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("unsendable");
    // Ё is byte A8 and № is B9 in code page 1251. The digit 1 is written as \x31 because a hex
    // escape takes in every hex digit that follows, so \xB91 would be read as one escape.
    QTest::newRow("cyrillic") << QStringLiteral("Привет, Ёлка №1!")
                              << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xEB\xEA\xE0 \xB9\x31!")
                              << QString();
    // Each missing character named once, surrogate pairs as one.
    QTest::newRow("unsendable") << QStringLiteral("a日b😀c日") << QByteArray("abc")
                                << QStringLiteral("\"日\" (U+65E5), \"😀\" (U+1F600)");
}

void UnitsTest::bridgeText() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, unsendable);
    const BridgeText converted = ToBridgeText(text);
    QCOMPARE(converted.bytes, bytes);
    QCOMPARE(converted.unsendable, unsendable);
    // A text with unsendable characters still yields bytes, those of the characters that fit, so a
    // caller must look at ok() and not at whether bytes is empty.
    QCOMPARE(converted.ok(), unsendable.isEmpty());
    // The way back is checked for lossless texts alone: "a日b😀c日" has become "abc", and its missing
    // characters cannot be restored.
    if (converted.ok()) {
        QCOMPARE(FromBridgeText(bytes.constData(), static_cast<std::size_t>(bytes.size())), text);
    }
    // A field is read up to its zero, or to its width when it has none.
    const char field[6] = {'\xCF', '\xF0', 0, 'x', 'y', 'z'};
    // The width is 6, but the zero at index 2 ends the text after CF F0, so the x, y and z behind
    // it are not read.
    QCOMPARE(FromBridgeText(field, sizeof field), QStringLiteral("Пр"));
    // With a width of 1 reading stops before the zero is reached: the one byte CF gives П.
    QCOMPARE(FromBridgeText(field, 1), QStringLiteral("П"));
    // A null pointer gives an empty text whatever width comes with it.
    QCOMPARE(FromBridgeText(nullptr, 10), QString());
}

// The rows stand on both edges of the ranges: 0x00 to 0x1F delivered, 0x20 to 0x3F still waiting,
// 0x40 to 0x7F not delivered, and 0x80 the first unknown value. The code is shown in lower-case
// hex with two digits, so 0 appears as 0x00.
void UnitsTest::reportStatusInWords_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");
    QTest::newRow("delivered") << 0x00 << "доставлено (0x00)";
    QTest::newRow("replaced") << 0x1F << "доставлено (0x1f)";
    QTest::newRow("congestion, still trying") << 0x20 << "ожидает доставки (0x20)";
    QTest::newRow("last temporary") << 0x3F << "ожидает доставки (0x3f)";
    QTest::newRow("remote procedure error") << 0x40 << "не доставлено (0x40)";
    QTest::newRow("no more tries") << 0x7F << "не доставлено (0x7f)";
    QTest::newRow("reserved") << 0x80 << "неизвестный статус (0x80)";
}

void UnitsTest::reportStatusInWords() {
    QFETCH(int, status);
    QFETCH(QString, words);
    QCOMPARE(ToQString(tarvo::console::ReportStatusText(status)), words);
}

void UnitsTest::qtSpeaksRussian() {
    // Qt's own dialogs take their texts from its translations, which the application loads.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    // translate() returns its source text when no translation is found, so this check tells a
    // catalogue that was not loaded from one that merely words the button differently, which the
    // next line would catch.
    QVERIFY2(cancel != QLatin1String("Cancel"), qPrintable(cancel));
    QCOMPARE(cancel, QStringLiteral("Отмена"));
}

void UnitsTest::contextKeepsClassAndGathersInnermostFirst() {
    try {
        try {
            try {
                // The message grows on its way out: the inner handler adds
                // "|TarvoHelp.TTarvoHelp.CellObjectHup" and the outer one puts
                // "|Main.TMainForm.HUpActionExecute" after it. Read from left to right, the result
                // leads from the failure outwards to the action that caused it.
                throw ETarvoError("Не удалось положить трубку (0)");
            } catch (...) {
                RaiseWithContext(QStringLiteral("TarvoHelp"),
                                 QStringLiteral("TTarvoHelp.CellObjectHup"));
            }
        } catch (...) {
            RaiseWithContext(QStringLiteral("Main"), QStringLiteral("TMainForm.HUpActionExecute"));
        }
        // Reached only if RaiseWithContext() returned instead of throwing. Without this line such
        // a failure would pass unnoticed, because the checks sit in the handler below.
        QFAIL("nothing raised");
    } catch (const ETarvoError &e) {
        // Arriving in this handler already proves that the class survived two rethrows: an object
        // turned into a plain Exception would not match ETarvoError and would leave the test.
        QCOMPARE(ToQString(e.Message()), QStringLiteral("Не удалось положить трубку (0)"
                                                        "|TarvoHelp.TTarvoHelp.CellObjectHup"
                                                        "|Main.TMainForm.HUpActionExecute"));
        QCOMPARE(QString::fromUtf8(e.what()), ToQString(e.Message()));
    }

    const Exception plain("x");
    // The given exception is const and the extended one is a separate object, which the caller
    // gets through a pointer.
    const auto extended = tarvo::console::AddExceptionContext(plain, "U", "C.Op");
    QCOMPARE(ToQString(extended->Message()), QStringLiteral("x|U.C.Op"));
    // The class must not change in this direction either: a plain Exception with context added
    // does not become an ETarvoError.
    QVERIFY(dynamic_cast<ETarvoError *>(extended.get()) == nullptr);
}

void UnitsTest::contextOnForeignExceptions() {
    // A standard exception keeps its text and gets the context.
    try {
        try {
            // A runtime_error has no place for context, so it comes out as the console's own
            // Exception, with what() as the start of the message. The handler below names that
            // type and would not catch the original.
            throw std::runtime_error("dlsym failed");
        } catch (...) {
            RaiseWithContext(QStringLiteral("TarvoHelp"), QStringLiteral("TTarvoHelp.Create"));
        }
    } catch (const Exception &e) {
        QCOMPARE(ToQString(e.Message()),
                 QStringLiteral("dlsym failed|TarvoHelp.TTarvoHelp.Create"));
    }
    // Anything else passes unchanged.
    try {
        try {
            // An int carries no text to extend, so it has to arrive with the same type and value.
            throw 42;
        } catch (...) {
            RaiseWithContext(QStringLiteral("TarvoHelp"), QStringLiteral("TTarvoHelp.Create"));
        }
    } catch (int value) {
        QCOMPARE(value, 42);
    }
}

void UnitsTest::applicationHandlerGetsEscapedExceptions() {
    QStringList messages;
    // The handler holds a reference to the local messages, so it must be taken off before this
    // function returns; the last line does that.
    TarvoApplication::Instance()->SetExceptionHandler(
        [&messages](const QString &message) { messages.append(message); });
    ThrowingObject object;

    // Sent and posted events both pass the application object.
    object.thrower = [] { throw ETarvoError("Ошибка связи"); };
    // sendEvent() delivers before it returns and does not take ownership, so the event can live on
    // the stack and the message can be compared at once.
    QEvent sent(QEvent::User);
    QCoreApplication::sendEvent(&object, &sent);
    QCOMPARE(messages, QStringList({QStringLiteral("Ошибка связи")}));
    object.thrower = [] { throw std::runtime_error("standard"); };
    // postEvent() takes ownership, hence the heap object, and delivers from the event loop, hence
    // the waiting comparison on the next line.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 5000);
    QCOMPARE(messages.last(), QStringLiteral("standard"));

    // Handlers the window connects to signals are guarded the same way.
    Guarded([] { throw ETarvoError("Отказ"); });
    QCOMPARE(messages.last(), QStringLiteral("Отказ"));
    // An empty handler replaces the one that refers to messages, which is about to be destroyed.
    TarvoApplication::Instance()->SetExceptionHandler({});
}

void UnitsTest::journalAppendsLines() {
    Journal journal;
    QVERIFY(journal.Lines().isEmpty());
    journal.Write(QStringLiteral("Входящий вызов"));
    // One text with three kinds of line break. CR LF must count as one break, or an empty line
    // would appear after "раз"; the lone CR and the lone LF break the line too. This Write() thus
    // adds four lines, six with those before and after it.
    journal.Write(QStringLiteral("Текст: раз\r\nдва\rтри\nчетыре"));
    journal.Write(QStringLiteral("Номер: 8916"));
    QCOMPARE(journal.Lines(),
             QStringList({QStringLiteral("Входящий вызов"), QStringLiteral("Текст: раз"),
                          QStringLiteral("два"), QStringLiteral("три"), QStringLiteral("четыре"),
                          QStringLiteral("Номер: 8916")}));
    QVERIFY(journal.isReadOnly());
}

void UnitsTest::filenameEditQuotesNamesWithBlanks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("/tmp/cell.log") << QStringLiteral("/tmp/cell.log");
    QTest::newRow("blank") << QStringLiteral("/tmp/my logs/cell.log")
                           << QStringLiteral("\"/tmp/my logs/cell.log\"");
    // An empty name stays an empty field: a pair of quotes around nothing would look like a file
    // name.
    QTest::newRow("empty") << QString() << QString();
}

void UnitsTest::filenameEditQuotesNamesWithBlanks() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    FilenameEdit edit;
    edit.SetFileName(name);
    QCOMPARE(edit.lineEdit()->text(), shown);
    // The quotes belong to the display, so FileName() takes them off again and gives back the name
    // that was set.
    QCOMPARE(edit.FileName(), name);
    // A name the operator typed in quotes means the same file.
    edit.lineEdit()->setText(QStringLiteral("\"/a b/c\""));
    QCOMPARE(edit.FileName(), QStringLiteral("/a b/c"));
    // A single quote is both the first and the last character of the text. It is no pair, so it
    // must come back unchanged; stripping one character at each end of a text this short would go
    // wrong.
    edit.lineEdit()->setText(QStringLiteral("\""));
    QCOMPARE(edit.FileName(), QStringLiteral("\""));
}

// Only a 7 in the very first place turns into 8, and nothing else is looked at: "+7916" and "
// 7916" stay because another character comes first, while "7абв" changes although it is no number.
void UnitsTest::mustBeEight_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("seven") << QStringLiteral("79161234567") << QStringLiteral("89161234567");
    QTest::newRow("only seven") << QStringLiteral("7") << QStringLiteral("8");
    QTest::newRow("plus seven") << QStringLiteral("+79161234567") << QStringLiteral("+79161234567");
    QTest::newRow("blank first") << QStringLiteral(" 7916") << QStringLiteral(" 7916");
    QTest::newRow("eight") << QStringLiteral("89161234567") << QStringLiteral("89161234567");
    QTest::newRow("seven later") << QStringLiteral("877") << QStringLiteral("877");
    QTest::newRow("not digits") << QStringLiteral("7абв") << QStringLiteral("8абв");
}

void UnitsTest::mustBeEight() {
    QFETCH(QString, number);
    QFETCH(QString, expected);
    // Called as a static function, so the rule is tested without a window or a loaded bridge.
    QCOMPARE(TMainForm::MustBeEight(number), expected);
}

// Where a command can go as it stands; the binding's messages for the refusals are in its own
// test.
void UnitsTest::commandRefusal_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refusal");
    const QString notAt = QStringLiteral("команда должна начинаться с AT (латинскими буквами)");
    const QString control =
        QStringLiteral("команда содержит перевод строки или другой управляющий символ");
    QTest::newRow("plain") << QStringLiteral("AT+CSQ") << QString();
    QTest::newRow("lower case") << QStringLiteral("at+cops?") << QString();
    QTest::newRow("Cyrillic in quotes") << QStringLiteral("AT+CPBF=\"Иван\"") << QString();
    // The limit on both sides: 2 letters and 253 more make 255 and pass, while 254 more make 256
    // and are refused in the next row.
    QTest::newRow("255 characters") << "AT" + QString(253, 'I') << QString();
    QTest::newRow("256 characters")
        << "AT" + QString(254, 'I') << QStringLiteral("команда длиннее 255 символов");
    // 255 characters, but the driver counts bytes: each Cyrillic letter is one in code page 1251.
    QTest::newRow("255 with Cyrillic") << "AT" + QString(253, QChar(0x0416)) << QString();
    QTest::newRow("empty") << QString() << notAt;
    QTest::newRow("no AT") << QStringLiteral("+CSQ") << notAt;
    // These two letters are Cyrillic and look just like the Latin ones, which is why the refusal
    // text says which alphabet is meant.
    QTest::newRow("Cyrillic AT") << QStringLiteral("АТ+CSQ") << notAt;
    QTest::newRow("line feed") << QStringLiteral("AT+CSQ\nATZ") << control;
    QTest::newRow("carriage return at the end") << QStringLiteral("AT+CSQ\r") << control;
    QTest::newRow("escape") << QStringLiteral("AT\x1b") << control;
    // 0x7F lies above the range below 0x20, so a check of that range alone would let it through.
    QTest::newRow("delete") << QStringLiteral("AT\x7f") << control;
    QTest::newRow("line separator") << QStringLiteral("AT\u2028")
                                    << QStringLiteral(
                                           "команда содержит символы, которых нет в кодовой "
                                           "странице 1251: \"\u2028\" (U+2028)");
}

void UnitsTest::commandRefusal() {
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    QCOMPARE(CommandRefusal(command), refusal);
}

// Expected changes stand in the order in which the command makes them, since the lists are
// compared element by element.
void UnitsTest::driverSettingsChanged_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("changes");
    const QString echo = QStringLiteral("эхо команд (ATE)");
    const QString verbose = QStringLiteral("вид результатов: словами или цифрами (ATV)");
    const QString quiet = QStringLiteral("выдача результатов (ATQ)");
    const QString format = QStringLiteral("формат SMS (AT+CMGF)");
    const QString indications = QStringLiteral("извещения о новых сообщениях (AT+CNMI)");
    const QString profile = QStringLiteral("сброс к сохранённому профилю (ATZ)");
    const QString factory = QStringLiteral("сброс к заводским настройкам (AT&F)");
    const QString terminator = QStringLiteral("символ конца командной строки (ATS3)");
    QTest::newRow("signal") << QStringLiteral("AT+CSQ") << QStringList();
    QTest::newRow("identity") << QStringLiteral("ATI") << QStringList();
    QTest::newRow("echo on") << QStringLiteral("ATE1") << QStringList{echo};
    QTest::newRow("echo, no number") << QStringLiteral("ate") << QStringList{echo};
    // The semicolon ends the extended command, and what follows is read as basic commands again,
    // without a second AT.
    QTest::newRow("after another command") << QStringLiteral("AT+CSQ;E1") << QStringList{echo};
    QTest::newRow("basic ones run together")
        << QStringLiteral("ATV0Q1E0") << QStringList{verbose, quiet, echo};
    QTest::newRow("blanks between") << QStringLiteral("AT E 1") << QStringList{echo};
    QTest::newRow("profile") << QStringLiteral("ATZ") << QStringList{profile};
    QTest::newRow("factory") << QStringLiteral("at&f") << QStringList{factory};
    QTest::newRow("store profile") << QStringLiteral("AT&W") << QStringList();
    QTest::newRow("text mode") << QStringLiteral("AT+CMGF=1") << QStringList{format};
    QTest::newRow("format read") << QStringLiteral("AT+CMGF?") << QStringList();
    // An equals sign alone does not make a change: "=?" asks for the permitted values, while "=1"
    // two rows up sets one.
    QTest::newRow("format range") << QStringLiteral("AT+CMGF=?") << QStringList();
    QTest::newRow("indications off")
        << QStringLiteral("AT+COPS?;+CNMI=0,0,0,0") << QStringList{indications};
    QTest::newRow("indications read") << QStringLiteral("AT+CNMI?") << QStringList();
    QTest::newRow("twice named once")
        << QStringLiteral("ATE1;E0;+CMGF=1") << QStringList{echo, format};
    QTest::newRow("line terminator") << QStringLiteral("ATS3=10") << QStringList{terminator};
    QTest::newRow("line terminator read") << QStringLiteral("ATS3?") << QStringList();
    QTest::newRow("auto answer") << QStringLiteral("ATS0=2") << QStringList();
    // Letters inside quotes or a dial string are no commands.
    QTest::newRow("quoted") << QStringLiteral("AT+CPBW=1,\"E1;Z\",129") << QStringList();
    // After D the letters E, V and Q and Z belong to the dial string up to the semicolon. The next
    // row shows that reading resumes behind it: in "ATD123;E1" the E1 counts.
    QTest::newRow("dial string") << QStringLiteral("ATDEVQZ;") << QStringList();
    QTest::newRow("after a dial") << QStringLiteral("ATD123;E1") << QStringList{echo};
    QTest::newRow("maker's command")
        << QStringLiteral("AT^SYSCFG=2,2,3FFFFFFF,1,2") << QStringList();
    QTest::newRow("not a command") << QStringLiteral("E1") << QStringList();
}

void UnitsTest::driverSettingsChanged() {
    QFETCH(QString, command);
    QFETCH(QStringList, changes);
    QCOMPARE(DriverSettingsChanged(command), changes);
}

void UnitsTest::answerEnd_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("answer");
    // The enum travels as int, which Qt Test can store and print without the type being
    // registered.
    QTest::addColumn<int>("end");
    QTest::newRow("ok") << true << QByteArray("\r\n+CSQ: 20,0\r\n\r\nOK\r\n") << int(AnswerEnd::Ok);
    QTest::newRow("error") << false << QByteArray("\r\nERROR\r\n") << int(AnswerEnd::Refused);
    QTest::newRow("cme error") << false << QByteArray("\r\n+CME ERROR: 10\r\n")
                               << int(AnswerEnd::Refused);
    QTest::newRow("cms error") << false << QByteArray("\r\n+CMS ERROR: 321\r\n")
                               << int(AnswerEnd::Refused);
    QTest::newRow("busy") << false << QByteArray("\r\nBUSY\r\n") << int(AnswerEnd::Refused);
    // The prompt has no line end after it, so it cannot be found by looking for a finished last
    // line.
    QTest::newRow("prompt") << false << QByteArray("\r\n> ") << int(AnswerEnd::Prompt);
    QTest::newRow("silent") << false << QByteArray() << int(AnswerEnd::NoAnswer);
    // A time-out: the answer has begun but not ended.
    QTest::newRow("no final line")
        << false << QByteArray("\r\n+COPS: (2,\"MTS\"") << int(AnswerEnd::NoAnswer);
    // An error text inside an information line does not end the answer.
    QTest::newRow("error inside a line")
        << false << QByteArray("\r\n+XYZ: ERROR 5\r\n") << int(AnswerEnd::NoAnswer);
}

void UnitsTest::answerEnd() {
    QFETCH(bool, ok);
    QFETCH(QByteArray, answer);
    QFETCH(int, end);
    QCOMPARE(int(ClassifyAnswer(ok, answer)), end);
}

// The test string is split after \x07 because the escape would otherwise take in the b and e of
// "bell", which are hex digits. CC D2 D1 are the letters МТС. The line holding a single blank is
// dropped as well, so three lines remain.
void UnitsTest::answerLinesAreReadable() {
    // Code page 1251 read, empty lines and bare line ends left out, a line feed alone ends a
    // line too, and what a phone should not send shows as '?'.
    const QByteArray answer(
        "\r\n+COPS: 0,0,\"\xCC\xD2\xD1\"\r\n\nline\x07"
        "bell\n\r\n \r\nOK\r\n");
    QCOMPARE(AnswerLines(answer), QStringList({"+COPS: 0,0,\"МТС\"", "line?bell", "OK"}));
    QCOMPARE(AnswerLines(QByteArray()), QStringList());
    // CR, LF and tab are shown by their usual escapes and another control character by its hex
    // code, so the command stays on one visible line.
    QCOMPARE(VisibleCommand(QStringLiteral("AT\r\n\t\x1b")), QStringLiteral("AT\\r\\n\\t\\x1b"));
}

// The application object is made before the test object, as the translation and handler tests rely
// on it. The moc file is included because a class with Q_OBJECT is defined in this source file.
TARVO_TEST_MAIN(UnitsTest)
#include "test_units.moc"
