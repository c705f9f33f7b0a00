// TTarvoHelp against the fake bridge: loading and its failures, the arguments each method
// hands the bridge, and the message and context of every refusal.
#include <dlfcn.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "tarvo_help.h"
#include "test_support.h"

using tarvo::console::ETarvoTextError;
using Call = std::function<void(TTarvoHelp &)>;
// QTest keeps the values of a data table by their metatype, so a column of Call needs this
// declaration.
Q_DECLARE_METATYPE(Call)

namespace {

// Stands for a window handle: the fake bridge only records whether one was given.
CellWindow *const kSomeWindow = reinterpret_cast<CellWindow *>(std::uintptr_t{0x1000});

// RTLD_NOLOAD makes dlopen return a handle only for a library already in the process, so asking
// does not load it. A handle got this way still adds a reference, and without the dlclose the
// check itself would keep the library loaded.
bool IsLoaded(const QString &fileName) {
    const QByteArray path =
        QFile::encodeName(QCoreApplication::applicationDirPath() + '/' + fileName);
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

}  // namespace

// Most tests come in pairs: the _data slot fills a table, and the slot of the same name runs once
// for each row. A row usually holds a Call, which is one use of the binding, and the exact text
// expected from it. What the bridge received is read back through fake_, and what the binding
// refused through the exception it throws.
class BindingTest : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs this before each row as well as before each plain test, so no row sees the calls
    // or the settings of the one before it.
    void init() { fake_.Reset(); }

    void createFailures_data();
    void createFailures();
    void methodsHandTheBridgeTheirArguments_data();
    void methodsHandTheBridgeTheirArguments();
    void refusals_data();
    void refusals();
    void unsendableTextsAreRefusedBeforeTheBridge_data();
    void unsendableTextsAreRefusedBeforeTheBridge();
    void messageReferenceComesBack();
    void commandAnswerComesBackWhateverItSays_data();
    void commandAnswerComesBackWhateverItSays();
    void invalidateNeverRaises();
    void destroyUnloadsBothLibraries();
    void programEndsWhenALibraryIsMissing();
    void versionedFilesComeFirst();

  private:
    FakeBridge fake_;
};

// Each row names a bridge and a driver and the whole message expected. The message has two halves
// with a bar between them: the sentence for the operator, then the class and method that raised
// it.
void BindingTest::createFailures_data() {
    QTest::addColumn<QString>("bridge");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("message");
    const QString context = QStringLiteral("|TarvoHelp.TTarvoHelp.Create");
    QTest::newRow("driver missing")
        << "libfake_bridge.so"
        << "libno_such_driver.so"
        << QStringLiteral("Не удалось загрузить библиотеку \"libno_such_driver.so\"") + context;
    // The driver is tested first: with both missing, the driver is named.
    QTest::newRow("both missing")
        << "libno_such_bridge.so"
        << "libno_such_driver.so"
        << QStringLiteral("Не удалось загрузить библиотеку \"libno_such_driver.so\"") + context;
    // Here the driver has already been loaded when the bridge fails, so this row exercises the
    // release of a half-finished load.
    QTest::newRow("bridge missing")
        << "libno_such_bridge.so"
        << "libfake_driver.so"
        << QStringLiteral("Не удалось загрузить библиотеку \"libno_such_bridge.so\"") + context;
    // An export that no method calls must be there all the same.
    QTest::newRow("export missing")
        << "libfake_bridge_no_readsms.so"
        << "libfake_driver.so"
        << QStringLiteral(
               "Не соответствие прототипов функций в загружаемой библиотеке "
               "\"libfake_bridge_no_readsms.so\"") +
               context;
}

// The constructor takes the bridge first and the driver second, although it loads them the other
// way round.
void BindingTest::createFailures() {
    QFETCH(QString, bridge);
    QFETCH(QString, driver);
    QFETCH(QString, message);
    try {
        TTarvoHelp binding({ToUtf8(bridge), ToUtf8(driver)});
        QFAIL("Create succeeded");
    } catch (const ETarvoError &e) {
        QCOMPARE(ToQString(e.Message()), message);
    }
    // A failed Create leaves nothing loaded behind.
    QVERIFY(!IsLoaded(QStringLiteral("libfake_driver.so")));
    // In the row with the missing export this library was opened before the lookup failed, so it
    // has to be closed again along with the driver.
    QVERIFY(!IsLoaded(QStringLiteral("libfake_bridge_no_readsms.so")));
}

// Each row pairs one method call with the line the fake bridge must record for it. The expected
// lines fix the conversions on the way: flags arrive as 1 or 0, and texts given in UTF-8 arrive as
// Windows-1251 bytes.
void BindingTest::methodsHandTheBridgeTheirArguments_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("recorded");
    CellWindow *const window = kSomeWindow;
    // The configuration path, the third argument, does not go to the bridge: only the port, the
    // log path, the window and the message follow the slot.
    QTest::newRow("initialize") << Call([window](TTarvoHelp &b) {
        b.InitializeCellObject(0, "/dev/pts/7", "/etc/cell.conf", "/tmp/cell.log", window, 2025);
    }) << "InitializeCellObject(0, \"/dev/pts/7\", \"/tmp/cell.log\", window, 2025)";
    // An empty log path must arrive as an empty text and not as null, which would be recorded
    // without quotes.
    QTest::newRow("initialize, no log")
        << Call([window](TTarvoHelp &b) { b.InitializeCellObject(3, "COM1", "", "", window, 7); })
        << "InitializeCellObject(3, \"COM1\", \"\", window, 7)";
    QTest::newRow("dial") << Call([](TTarvoHelp &b) { b.CellObjectDial(0, "79161234567"); })
                          << "CellObjectDial(0, \"79161234567\")";
    // An empty number is handed on; whether it can be dialled is left for the bridge to answer.
    QTest::newRow("dial empty") << Call([](TTarvoHelp &b) { b.CellObjectDial(0, ""); })
                                << "CellObjectDial(0, \"\")";
    QTest::newRow("hang up") << Call([](TTarvoHelp &b) { b.CellObjectHup(5); })
                             << "CellObjectHup(5)";
    QTest::newRow("mute on") << Call([](TTarvoHelp &b) { b.CellObjectMute(0, true); })
                             << "CellObjectMute(0, 1)";
    QTest::newRow("mute off") << Call([](TTarvoHelp &b) { b.CellObjectMute(0, false); })
                              << "CellObjectMute(0, 0)";
    QTest::newRow("volume") << Call([](TTarvoHelp &b) { b.CellObjectSpVolume(0, 4); })
                            << "CellObjectSpVolume(0, 4)";
    // The six Cyrillic letters take twelve bytes in UTF-8 and six in Windows-1251, so passing the
    // text through unconverted would fail here. The line end at the close must survive as well.
    QTest::newRow("message with report") << Call([](TTarvoHelp &b) {
        std::int32_t reference = 0;
        b.CellObjectMessage(0, "89161234567", true, 360, "Привет\r\n", reference);
    }) << "CellObjectMessage(0, \"89161234567\", 1, 360, \"" + Cp1251("Привет") + "\r\n\")";
    QTest::newRow("message without report") << Call([](TTarvoHelp &b) {
        std::int32_t reference = 0;
        b.CellObjectMessage(0, "", false, 60, "", reference);
    }) << "CellObjectMessage(0, \"\", 0, 60, \"\")";
    QTest::newRow("long message") << Call([](TTarvoHelp &b) {
        TTarvoHelp::PartReferences references{};
        std::int32_t sent = 0;
        b.CellObjectLongMessage(0, "89161234567", true, 360, "Привет\r\nмир", references, sent);
    }) << "CellObjectLongMessage(0, \"89161234567\", 1, 360, \"" + Cp1251("Привет\r\nмир") + "\")";
    QTest::newRow("join on") << Call([](TTarvoHelp &b) { b.CellObjectJoinMessages(0, true); })
                             << "CellObjectJoinMessages(0, 1)";
    QTest::newRow("join off") << Call([](TTarvoHelp &b) { b.CellObjectJoinMessages(4, false); })
                              << "CellObjectJoinMessages(4, 0)";
    QTest::newRow("storage") << Call([](TTarvoHelp &b) {
        StorageInfo info{};
        b.CellObjectSmsMemory(0, 2, info);
    }) << "CellObjectSmsMemory(0, 2)";
    QTest::newRow("read") << Call([](TTarvoHelp &b) {
        SmsRecord record{};
        b.CellObjectReadSms(0, 1, 17, record);
    }) << "CellObjectReadSms(0, 1, 17)";
    // The record and the part information are outputs, so the recorded line has only the slot, the
    // storage and the index.
    QTest::newRow("read part") << Call([](TTarvoHelp &b) {
        SmsRecord record{};
        SmsPartInfo part{};
        b.CellObjectReadSmsPart(0, 2, 9, record, part);
    }) << "CellObjectReadSmsPart(0, 2, 9)";
    QTest::newRow("delete") << Call([](TTarvoHelp &b) { b.CellObjectDeleteSms(0, 0, 3); })
                            << "CellObjectDeleteSms(0, 0, 3)";
    // The record's size is the caller's to set: a driver fills no more than that.
    QTest::newRow("phone status") << Call([](TTarvoHelp &b) {
        PhoneStatus status{};
        b.CellObjectPhoneStatus(2, status);
    }) << "CellObjectPhoneStatus(2, size 352)";
    // The caller gives a command and a timeout; 65536 is the size of the answer buffer the binding
    // adds. The command in small letters passes the check for AT and arrives as typed, not raised
    // to capitals.
    QTest::newRow("command") << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "at+csq", 5000); })
                             << "CellObjectCommand(0, \"at+csq\", 65536, 5000)";
    // The quotes inside the command are part of what is sent. The record does not escape them, so
    // the expected line ends its text with two quotes in a row.
    QTest::newRow("command in Cyrillic")
        << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "AT+CPBF=\"Иван\"", 2000); })
        << "CellObjectCommand(0, \"AT+CPBF=\"" + Cp1251("Иван") + "\"\", 65536, 2000)";
    QTest::newRow("cancel") << Call([](TTarvoHelp &b) { b.CellObjectCancelCommand(3); })
                            << "CellObjectCancelCommand(3)";
}

void BindingTest::methodsHandTheBridgeTheirArguments() {
    QFETCH(Call, call);
    QFETCH(QString, recorded);
    TTarvoHelp binding(FakeLibraries());
    call(binding);
    // Comparing the whole list also fails a method that calls the bridge twice or makes some other
    // call first. The binding is still alive here, so nothing its destructor might do is counted.
    QCOMPARE(fake_.Calls(), QStringList({recorded}));
}

// The rows expect the sentence, the arguments in brackets as the caller gave them, and the
// method's name after the bar. The arguments are acceptable to the binding itself, so that the
// bridge is asked and its 0 is what causes the refusal.
void BindingTest::refusals_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("initialize") << Call([](TTarvoHelp &b) {
        b.InitializeCellObject(0, "/dev/нет", "", "", nullptr, 2025);
    })
                                << QStringLiteral(
                                       "Невозможно инициализировать объект (0, /dev/нет)"
                                       "|TarvoHelp.TTarvoHelp.InitializeCellObject");
    // The plus sign and the space are no reason for the binding to refuse: the number reaches the
    // bridge, and the message repeats it unchanged.
    QTest::newRow("dial") << Call([](TTarvoHelp &b) { b.CellObjectDial(0, "+7 916"); })
                          << QStringLiteral(
                                 "Набор номера не был осуществлен (0, +7 916)"
                                 "|TarvoHelp.TTarvoHelp.CellObjectDial");
    QTest::newRow("hang up") << Call([](TTarvoHelp &b) { b.CellObjectHup(31); })
                             << QStringLiteral(
                                    "Не удалось положить трубку (31)"
                                    "|TarvoHelp.TTarvoHelp.CellObjectHup");
    QTest::newRow("mute") << Call([](TTarvoHelp &b) { b.CellObjectMute(0, true); })
                          << QStringLiteral(
                                 "Не удалось приглушить звук (0)"
                                 "|TarvoHelp.TTarvoHelp.CellObjectMute");
    QTest::newRow("volume") << Call([](TTarvoHelp &b) { b.CellObjectSpVolume(0, 3); })
                            << QStringLiteral(
                                   "Не удалось установить уровень громкости динамика "
                                   "(0, 3)|TarvoHelp.TTarvoHelp.CellObjectSpVolume");
    // %u shows a negative level the way the bridge receives it.
    QTest::newRow("volume negative")
        << Call([](TTarvoHelp &b) { b.CellObjectSpVolume(4294967295u, -1); })
        << QStringLiteral(
               "Не удалось установить уровень громкости динамика "
               "(4294967295, 4294967295)|TarvoHelp.TTarvoHelp.CellObjectSpVolume");
    QTest::newRow("message") << Call([](TTarvoHelp &b) {
        std::int32_t reference = 0;
        b.CellObjectMessage(0, "8916", false, 360, "текст", reference);
    })
                             << QStringLiteral(
                                    "Не удалось отправить сообщение (0, 8916)"
                                    "|TarvoHelp.TTarvoHelp.CellObjectMessage");
    // 200 Latin letters are too many for one message of 160 but well under the 1224 the binding
    // lets through, so the refusal comes from the bridge and not from the length check.
    QTest::newRow("long message") << Call([](TTarvoHelp &b) {
        TTarvoHelp::PartReferences references{};
        std::int32_t sent = 0;
        b.CellObjectLongMessage(0, "8916", false, 360, std::string(200, 'x'), references, sent);
    })
                                  << QStringLiteral(
                                         "Не удалось отправить сообщение (0, 8916)"
                                         "|TarvoHelp.TTarvoHelp.CellObjectLongMessage");
    QTest::newRow("join") << Call([](TTarvoHelp &b) { b.CellObjectJoinMessages(0, true); })
                          << QStringLiteral(
                                 "Не удалось включить сборку длинных сообщений (0)"
                                 "|TarvoHelp.TTarvoHelp.CellObjectJoinMessages");
    QTest::newRow("storage") << Call([](TTarvoHelp &b) {
        StorageInfo info{};
        b.CellObjectSmsMemory(0, 3, info);
    })
                             << QStringLiteral(
                                    "Не удалось выбрать память сообщений (0, 3)"
                                    "|TarvoHelp.TTarvoHelp.CellObjectSmsMemory");
    QTest::newRow("read") << Call([](TTarvoHelp &b) {
        SmsRecord record{};
        b.CellObjectReadSms(0, 1, 17, record);
    })
                          << QStringLiteral(
                                 "Не удалось прочитать сообщение (0, 1, 17)"
                                 "|TarvoHelp.TTarvoHelp.CellObjectReadSms");
    QTest::newRow("read part") << Call([](TTarvoHelp &b) {
        SmsRecord record{};
        SmsPartInfo part{};
        b.CellObjectReadSmsPart(0, 1, 17, record, part);
    })
                               << QStringLiteral(
                                      "Не удалось прочитать сообщение (0, 1, 17)"
                                      "|TarvoHelp.TTarvoHelp.CellObjectReadSmsPart");
    // A storage of -1 goes to the bridge like any other and is shown with its sign, unlike the
    // speaker level.
    QTest::newRow("delete") << Call([](TTarvoHelp &b) { b.CellObjectDeleteSms(0, -1, 3); })
                            << QStringLiteral(
                                   "Не удалось удалить сообщение (0, -1, 3)"
                                   "|TarvoHelp.TTarvoHelp.CellObjectDeleteSms");
    QTest::newRow("phone status") << Call([](TTarvoHelp &b) {
        PhoneStatus status{};
        b.CellObjectPhoneStatus(0, status);
    })
                                  << QStringLiteral(
                                         "Не удалось получить состояние телефона (0)"
                                         "|TarvoHelp.TTarvoHelp.CellObjectPhoneStatus");
}

void BindingTest::refusals() {
    QFETCH(Call, call);
    QFETCH(QString, message);
    TTarvoHelp binding(FakeLibraries());
    // From here each export that returns a result answers 0, which the binding must turn into an
    // exception.
    fake_.Reset(0);
    try {
        call(binding);
        QFAIL("no refusal");
    } catch (const ETarvoError &e) {
        QCOMPARE(ToQString(e.Message()), message);
    }
    QCOMPARE(fake_.Calls().size(), 1);  // asked once, not retried
}

// These rows fail on the text alone, before any library call. The message goes on after the
// brackets with a colon and the reason, and says whether the text, the number or the command is at
// fault.
void BindingTest::unsendableTextsAreRefusedBeforeTheBridge_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("message");
    // The characters are listed in order of first appearance and once each: Ü stands at both ends
    // of the text but is named only at the front. The emoji counts as one character, U+1F600, and
    // not as the two halves UTF-16 makes of it. The plain letters between them are in the code
    // page and are not listed.
    QTest::newRow("text")
        << Call([](TTarvoHelp &b) {
               std::int32_t reference = 0;
               b.CellObjectMessage(0, "8916", false, 360, "Ünïcödé 😀 中文 Ü", reference);
           })
        << QStringLiteral(
               "Не удалось отправить сообщение (0, 8916): текст содержит символы, "
               "которых нет в кодовой странице 1251: \"Ü\" (U+00DC), \"ï\" (U+00EF), "
               "\"ö\" (U+00F6), \"é\" (U+00E9), \"😀\" (U+1F600), \"中\" (U+4E2D), "
               "\"文\" (U+6587)|TarvoHelp.TTarvoHelp.CellObjectMessage");
    // The text here is fine, so this shows that the number gets the same check and is named as the
    // cause.
    QTest::newRow("message number")
        << Call([](TTarvoHelp &b) {
               std::int32_t reference = 0;
               b.CellObjectMessage(0, "8916①", false, 360, "x", reference);
           })
        << QStringLiteral(
               "Не удалось отправить сообщение (0, 8916①): номер содержит символы, "
               "которых нет в кодовой странице 1251: \"①\" (U+2460)"
               "|TarvoHelp.TTarvoHelp.CellObjectMessage");
    // 201 characters fit in 8 parts in either encoding, so only the check of the characters can
    // refuse this one.
    QTest::newRow("long text")
        << Call([](TTarvoHelp &b) {
               TTarvoHelp::PartReferences references{};
               std::int32_t sent = 0;
               b.CellObjectLongMessage(0, "8916", false, 360, std::string(200, 'x') + "😀",
                                       references, sent);
           })
        << QStringLiteral(
               "Не удалось отправить сообщение (0, 8916): текст содержит символы, "
               "которых нет в кодовой странице 1251: \"😀\" (U+1F600)"
               "|TarvoHelp.TTarvoHelp.CellObjectLongMessage");
    // Longer than 8 parts: the driver would refuse it without a word.
    QTest::newRow("long text past 8 parts of 67")
        << Call([](TTarvoHelp &b) {
               TTarvoHelp::PartReferences references{};
               std::int32_t sent = 0;
               // 8 parts of 67 hold 536 characters, so 537 is the first length refused. The letter
               // is in Windows-1251 and passes the check of the characters, but it is not in the
               // GSM 7-bit alphabet, which forces UCS2 and its shorter parts.
               b.CellObjectLongMessage(0, "8916", false, 360, ToUtf8(QString(537, QChar(u'я'))),
                                       references, sent);
           })
        << QStringLiteral(
               "Не удалось отправить сообщение (0, 8916): текст длиннее 8 частей: символов 537, "
               "а в кодировке UCS2 — не больше 536|TarvoHelp.TTarvoHelp.CellObjectLongMessage");
    QTest::newRow("long text past 8 parts of 153")
        << Call([](TTarvoHelp &b) {
               TTarvoHelp::PartReferences references{};
               std::int32_t sent = 0;
               // The same limit for a text that fits the 7-bit alphabet: 8 parts of 153 hold 1224
               // characters, and this is one more.
               b.CellObjectLongMessage(0, "8916", false, 360, std::string(1225, 'x'), references,
                                       sent);
           })
        << QStringLiteral(
               "Не удалось отправить сообщение (0, 8916): текст длиннее 8 частей: символов 1225, "
               "а в кодировке GSM 7 бит — не больше 1224"
               "|TarvoHelp.TTarvoHelp.CellObjectLongMessage");
    QTest::newRow("dialled number") << Call([](TTarvoHelp &b) { b.CellObjectDial(0, "112 😀"); })
                                    << QStringLiteral(
                                           "Набор номера не был осуществлен (0, 112 😀): номер "
                                           "содержит символы, которых нет в кодовой странице "
                                           "1251: \"😀\" (U+1F600)"
                                           "|TarvoHelp.TTarvoHelp.CellObjectDial");
    // What the driver would refuse without a word is refused here with one.
    const QString command = QStringLiteral("|TarvoHelp.TTarvoHelp.CellObjectCommand");
    QTest::newRow("command with a line end")
        << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "AT+CSQ\r\nATZ", 0); })
        << QStringLiteral(
               "Команда не отправлена (0, AT+CSQ\\r\\nATZ): команда содержит перевод строки "
               "или другой управляющий символ") +
               command;
    QTest::newRow("command not starting with AT")
        << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "АТ+CSQ", 0); })  // Cyrillic А, Т
        << QStringLiteral(
               "Команда не отправлена (0, АТ+CSQ): команда должна начинаться с AT (латинскими "
               "буквами)") +
               command;
    QTest::newRow("command too long")
        << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "AT" + std::string(254, 'I'), 0); })
        << QStringLiteral("Команда не отправлена (0, AT") + QString(254, 'I') +
               QStringLiteral("): команда длиннее 255 символов") + command;
    QTest::newRow("command with emoji")
        << Call([](TTarvoHelp &b) { b.CellObjectCommand(0, "AT+CPBF=\"😀\"", 0); })
        << QStringLiteral(
               "Команда не отправлена (0, AT+CPBF=\"😀\"): команда содержит символы, которых "
               "нет в кодовой странице 1251: \"😀\" (U+1F600)") +
               command;
}

void BindingTest::unsendableTextsAreRefusedBeforeTheBridge() {
    QFETCH(Call, call);
    QFETCH(QString, message);
    TTarvoHelp binding(FakeLibraries());
    try {
        call(binding);
        QFAIL("not refused");
    } catch (const ETarvoTextError &e) {
        QCOMPARE(ToQString(e.Message()), message);
    }
    // An empty list proves that the refusal came from the binding: the bridge was not asked at
    // all.
    QVERIFY(fake_.Calls().isEmpty());
}

void BindingTest::messageReferenceComesBack() {
    TTarvoHelp binding(FakeLibraries());
    fake_.SetReference(173);
    // A value the bridge is not told to return, so a reference left unwritten would show.
    std::int32_t reference = -1;
    binding.CellObjectMessage(0, "8916", true, 360, "x", reference);
    QCOMPARE(reference, 173);

    // A long message's parts, also those that went before the phone refused one.
    TTarvoHelp::PartReferences references{};
    // Filled with -1 so that the zeros expected for unused parts must come from the call and not
    // from the initial value.
    references.fill(-1);
    std::int32_t sent = -1;
    fake_.SetSent(3);
    // 400 letters need 3 parts of 153, since two hold only 306; that agrees with the count the
    // fake is told to report.
    binding.CellObjectLongMessage(0, "8916", false, 360, std::string(400, 'x'), references, sent);
    QCOMPARE(sent, 3);
    QCOMPARE(references, (TTarvoHelp::PartReferences{173, 174, 175, 0, 0, 0, 0, 0}));
    // The reset also clears the reference and the count, so both are set again after it.
    fake_.Reset(0);
    fake_.SetReference(9);
    fake_.SetSent(2);
    // The exception must not cost the caller the results: the binding has to hand over the count
    // and the references before it throws. An operator can then still be told which parts went.
    QVERIFY_THROWS_EXCEPTION(
        ETarvoError, binding.CellObjectLongMessage(0, "8916", false, 360, std::string(400, 'x'),
                                                   references, sent));
    QCOMPARE(sent, 2);
    // The third entry held 175 from the call before; the zero shows that the array was written
    // afresh.
    QCOMPARE(references, (TTarvoHelp::PartReferences{9, 10, 0, 0, 0, 0, 0, 0}));
}

// A refusal of the phone and an answer cut short are answers, not failures of the binding.
void BindingTest::commandAnswerComesBackWhateverItSays_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("cut");
    QTest::newRow("ok") << 1 << QByteArray("\r\n+CSQ: 20,0\r\n\r\nOK\r\n") << false;
    QTest::newRow("refused") << 0 << QByteArray("\r\n+CME ERROR: 10\r\n") << false;
    QTest::newRow("silent") << 0 << QByteArray() << false;
    // The buffer holds 65535 bytes and the terminating zero.
    QTest::newRow("longer than the buffer") << 1 << QByteArray(70000, 'x') << true;
    // With the terminating zero this takes 65535 of the 65536 bytes. One byte stays free, so the
    // answer counts as whole.
    QTest::newRow("as long as the buffer") << 1 << QByteArray(65534, 'x') << false;
}

void BindingTest::commandAnswerComesBackWhateverItSays() {
    QFETCH(int, result);
    QFETCH(QByteArray, answer);
    QFETCH(bool, cut);
    TTarvoHelp binding(FakeLibraries());
    // The result is set first because the reset empties the stored answer.
    fake_.Reset(result);
    fake_.SetAnswer(answer);
    const TTarvoHelp::CommandResult got = binding.CellObjectCommand(0, "AT+CSQ", 0);
    // A result of 0 comes back as a flag beside the answer, where the other methods would throw.
    QCOMPARE(got.ok, result != 0);
    QCOMPARE(QByteArray::fromStdString(got.answer), cut ? answer.left(65535) : answer);
    QCOMPARE(got.cut, cut);
}

void BindingTest::invalidateNeverRaises() {
    TTarvoHelp binding(FakeLibraries());
    // With every result at 0 the invalidation must still return quietly, since the bridge's
    // function gives back nothing to judge by.
    fake_.Reset(0);
    binding.InvalidateCellObject(0);
    QCOMPARE(fake_.Calls(), QStringList({"InvalidateCellObject(0)"}));
    // No command running is no failure either: the cancel says so and raises nothing.
    QVERIFY(!binding.CellObjectCancelCommand(0));
    fake_.Reset(1);
    QVERIFY(binding.CellObjectCancelCommand(0));
}

// The inner block ends the binding's life before the last check. The check inside it shows that
// the library is found while the binding lives, without which its absence afterwards would prove
// nothing.
void BindingTest::destroyUnloadsBothLibraries() {
    {
        TTarvoHelp binding(FakeLibraries());
        QVERIFY(IsLoaded(QStringLiteral("libfake_driver.so")));
    }
    QVERIFY(!IsLoaded(QStringLiteral("libfake_driver.so")));
}

// The program itself, started where neither library is: it says why on standard error and
// ends with a failure status instead of vanishing.
void BindingTest::programEndsWhenALibraryIsMissing() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("TarvoTest"));
    // The copy stands alone in a new folder, so libraries lying beside the original cannot be
    // picked up from the program's own directory.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/TarvoTest", program));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program start on a machine without a display, so that a failure here is about the
    // libraries and not the screen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A search path inherited from the test's own environment could lead the program to the
    // libraries after all.
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForFinished(30000));
    // An exception that nobody caught would abort the program and count as a crash, so this line
    // and the next tell an orderly end with status 1 from that.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // Looks for the reason within the output, as other lines may be printed beside it.
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardError())
                 .contains(QStringLiteral("Не удалось загрузить библиотеку \"libtarvo.so\""
                                          "|TarvoHelp.TTarvoHelp.Create")),
             "the reason is printed");
}

// An installed system has only the versioned files (libtarvo.so.1) unless the development
// package adds the plain links, which may lead to another interface version: the bridge's
// plain name here is a bridge lacking an export, so only the versioned file loads cleanly.
void BindingTest::versionedFilesComeFirst() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString bin = QCoreApplication::applicationDirPath() + '/';
    // The macro is a string literal and joins the dot before it; with version 1 the files below
    // become libd.so.1 and libb.so.1.
    const QString version = QStringLiteral("." TARVO_ABI_VERSION);
    // The driver gets no plain name at all, so it loads only if the versioned name is tried. The
    // two bridge files settle which name comes first.
    QVERIFY(QFile::copy(bin + "libfake_driver.so", folder.filePath("libd.so") + version));
    QVERIFY(QFile::copy(bin + "libfake_bridge.so", folder.filePath("libb.so") + version));
    QVERIFY(QFile::copy(bin + "libfake_bridge_no_readsms.so", folder.filePath("libb.so")));
    try {
        // The names are given without a version; adding it is the binding's work.
        TTarvoHelp binding(
            {ToUtf8(folder.filePath("libb.so")), ToUtf8(folder.filePath("libd.so"))});
    } catch (const ETarvoError &e) {
        QFAIL(e.what());
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it, as the next line does.
TARVO_TEST_MAIN(BindingTest)
#include "test_binding.moc"
