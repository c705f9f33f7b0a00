// The main window against the fake bridge: enabling, what each handler hands the binding,
// the journal lines of failures, sends and every notification.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <cstring>
#include <memory>

#include "filename_edit.h"
#include "journal.h"
#include "main_form.h"
#include "status_form.h"
#include "storage_form.h"
#include "terminal_form.h"
#include "test_support.h"
#include "traffic_form.h"

namespace {

// Builds a record as the bridge would deliver it: fixed-width fields with code page 1251 text. A
// number or text too long for its field is cut.
SmsRecord MakeRecord(const char *number, const QString &text, std::int32_t type,
                     std::int32_t reference, std::int32_t status) {
    SmsRecord record;
    // Zeroing first also ends the strings: strncpy() writes no zero when the source fills the
    // count, so copying one byte less than the field leaves the last zero in place.
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.number, number, sizeof record.number - 1);
    const QByteArray bytes = ToBridgeText(text).bytes;
    std::strncpy(record.text, bytes.constData(), sizeof record.text - 1);
    record.type = type;
    record.messageRef = reference;
    record.status = status;
    return record;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// gets a new window. The fake bridge handle lives for the whole run, and its record has to be
// cleared with Reset() between cases.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void controlsAsDesigned();
    void enablingBeforeAndAfterInitialisation();
    void failedInitialisationCanBeRetried();
    void callControlsHandTheBindingTheirValues();
    void refusedDialIsJournalled();
    void sendSms_data();
    void sendSms();
    void smsCounter_data();
    void smsCounter();
    void sendLongSms_data();
    void sendLongSms();
    void notifications_data();
    void notifications();
    void smsNotifications_data();
    void smsNotifications();
    void longSmsNotifications_data();
    void longSmsNotifications();
    void bridgeDeliversThroughTheWindowThread();
    void journalGrowsWithTheWindow();
    void closingReleasesTheSlot();
    void portBoxShowsTheDeviceAndHandsOnItsPath();
    void windowsOpenFromTheMenuAndCloseWithTheForm();
    void terminalKeepsItsHistory();
    void failedReinitialisationLeavesTheWindowNotInitialised();

  private:
    template <typename T>
    T *Child(const char *name) {
        return FindChild<T>(form_.get(), name);
    }
    void Initialize();
    // Read anew from the form at each call, so a comparison sees the lines written up to that
    // moment.
    QStringList Journal() const { return form_->journal()->Lines(); }

    FakeBridge fake_;
    std::unique_ptr<TMainForm> form_;
};

// The bridge is reset first, so the new window starts with an empty record and a bridge that
// reports success, the default result being 1.
void WindowTest::init() {
    fake_.Reset();
    form_ = std::make_unique<TMainForm>(FakeLibraries());
    // Exceptions that escape a handler become journal lines here, which is how tests can compare
    // failures as "Ошибка: ..." lines. The lambda uses form_, so it is set after the form exists.
    TarvoApplication::Instance()->SetExceptionHandler(
        [this](const QString &message) { form_->AppException(message); });
    form_->show();
}

void WindowTest::cleanup() {
    // The handler goes before the form: it reaches through form_, which no longer points to a
    // window while the window is being destroyed.
    TarvoApplication::Instance()->SetExceptionHandler({});
    form_.reset();
}

// Brings the window to the initialised state by the button, as the operator would. Call it before
// setting a failing result with Reset(0), since it needs the bridge to succeed.
void WindowTest::Initialize() {
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    QVERIFY(form_->initialized());
    // Enabling is normally brought up to date when the thread goes idle. Calling it directly
    // spares the tests that wait, and they need the buttons enabled before they click.
    form_->ActionListUpdate();
    // Drops the calls made by the initialisation, so a test compares just the calls it causes
    // itself. It also sets the result back to 1.
    fake_.Reset();
}

void WindowTest::controlsAsDesigned() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Орвик: Тестирование сотового телефона"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), form_->windowTitle());
    QCOMPARE(Child<QPushButton>("InitButton")->text(), QStringLiteral("Инициализация"));
    QCOMPARE(Child<QPushButton>("DialButton")->text(), QStringLiteral("Набрать"));
    QCOMPARE(Child<QPushButton>("HUpButton")->text(), QStringLiteral("Положить"));
    QCOMPARE(Child<QCheckBox>("MuteCheckBox")->text(), QStringLiteral("Приглушить"));
    QCOMPARE(Child<QPushButton>("SMSSendButton")->text(), QStringLiteral("Отправить SMS"));
    QCOMPARE(Child<QGroupBox>("ConnectGB")->title(), QStringLiteral("Подключение"));

    auto *ports = Child<QComboBox>("DeviceComboBox");
    QVERIFY(ports->isEditable());
    QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
    // The first eight entries are checked, index 0 being COM1 and index 7 COM8. Entries after them
    // are not looked at here.
    for (int i = 0; i < 8; ++i) QCOMPARE(ports->itemText(i), QStringLiteral("COM%1").arg(i + 1));

    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    QCOMPARE(volume->minimum(), 0);
    QCOMPARE(volume->maximum(), 4);
    QCOMPARE(volume->value(), 0);

    // The log lies beside the program by default, so the expected path is made from the program's
    // folder and the test does not depend on where it is built.
    QCOMPARE(Child<FilenameEdit>("LogFilenameEdit")->FileName(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/cell.log"));
    QCOMPARE(Child<FilenameEdit>("ConfFileNameEdit")->filter(),
             QStringLiteral("Ini-файлы (*.ini) (*.conf);;Все файлы (*.*) (*)"));
    QCOMPARE(Child<FilenameEdit>("LogFilenameEdit")->filter(),
             QStringLiteral("Все файлы (*.*) (*)"));
}

void WindowTest::enablingBeforeAndAfterInitialisation() {
    // The names are looked up as QWidget, since the lists mix buttons, labels, boxes and a slider.
    // SpVolumeLabel is in this list too: it greys together with its slider.
    const QStringList onlyAfter = {"DialButton",    "HUpButton",     "MuteCheckBox",
                                   "SMSSendButton", "SpVolumeLabel", "SpVolumeTrackBar"};
    const QStringList always = {"DeviceComboBox",  "ConfFileNameEdit", "LogFilenameEdit",
                                "PhoneNumberEdit", "SMSMemo",          "SMSReportCheck",
                                "LogMemo"};
    QVERIFY(Child<QPushButton>("InitButton")->isEnabled());
    for (const QString &name : onlyAfter) {
        QVERIFY2(!form_->findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    }
    for (const QString &name : always) {
        QVERIFY2(form_->findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    }

    // From here the lists are checked a second time: the first must have turned from disabled to
    // enabled, the second must be unchanged.
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    // The parts of long messages are to come joined.
    QCOMPARE(fake_.Calls(),
             QStringList({"InitializeCellObject(0, \"COM1\", \"" +
                              QCoreApplication::applicationDirPath() + "/cell.log\", window, 2025)",
                          "CellObjectJoinMessages(0, 1)"}));
    // The window catches up when its thread goes idle.
    auto *initButton = Child<QPushButton>("InitButton");
    // Initialize() is not used in this test, because it calls ActionListUpdate() itself. Here the
    // update has to come from the event loop, which must be able to block for that. The button's
    // own state is the sign to wait for, as it goes off when the others go on.
    QVERIFY(RunLoopUntil([initButton] { return !initButton->isEnabled(); }, 10000));
    for (const QString &name : onlyAfter) {
        QVERIFY2(form_->findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    }
    for (const QString &name : always) {
        QVERIFY2(form_->findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    }
}

void WindowTest::failedInitialisationCanBeRetried() {
    // A result of 0 makes the bridge refuse, so the click raises an exception and init()'s handler
    // writes it to the journal.
    fake_.Reset(0);
    Child<QComboBox>("DeviceComboBox")->setCurrentText(QStringLiteral("/dev/ttyUSB9"));
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    QCOMPARE(
        Journal(),
        QStringList({QStringLiteral("Ошибка: Невозможно инициализировать объект (0, /dev/ttyUSB9)"
                                    "|TarvoHelp.TTarvoHelp.InitializeCellObject")}));
    // Updated by hand, so the checks below show what the window decides after a refusal and not
    // merely that no update has run yet.
    form_->ActionListUpdate();
    QVERIFY(!form_->initialized());
    QVERIFY(Child<QPushButton>("InitButton")->isEnabled());
    QVERIFY(!Child<QPushButton>("DialButton")->isEnabled());

    // The same window is used again, without being rebuilt: the failed attempt must leave nothing
    // behind that blocks the second one.
    fake_.Reset(1);
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    QVERIFY(form_->initialized());
}

void WindowTest::callControlsHandTheBindingTheirValues() {
    Initialize();
    // The leading 7 is kept for a call, whereas sendSms() expects the same number to go out with 8
    // in front.
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    QTest::mouseClick(Child<QPushButton>("DialButton"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>("HUpButton"), Qt::LeftButton);
    auto *mute = Child<QCheckBox>("MuteCheckBox");
    // Two clicks switch the box on and off again, giving the values 1 and 0 in the record.
    QTest::mouseClick(mute, Qt::LeftButton);
    QTest::mouseClick(mute, Qt::LeftButton);
    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    volume->setFocus();
    // The slider starts at 0, so four steps to the right give 1, 2, 3 and 4, one bridge call for
    // each. Home then jumps from 4 to 0 in a single change and so in a single call.
    for (int i = 0; i < 4; ++i) QTest::keyClick(volume, Qt::Key_Right);
    QTest::keyClick(volume, Qt::Key_Home);
    QCOMPARE(fake_.Calls(),
             QStringList({"CellObjectDial(0, \"79161234567\")",  // dialled as typed
                          "CellObjectHup(0)", "CellObjectMute(0, 1)", "CellObjectMute(0, 0)",
                          "CellObjectSpVolume(0, 1)", "CellObjectSpVolume(0, 2)",
                          "CellObjectSpVolume(0, 3)", "CellObjectSpVolume(0, 4)",
                          "CellObjectSpVolume(0, 0)"}));
    // Success leaves no trace in the journal for these controls, unlike a sent SMS.
    QVERIFY(Journal().isEmpty());
}

void WindowTest::refusedDialIsJournalled() {
    Initialize();
    // The refusal is set after Initialize(), so the phone is open and just the calls that follow
    // fail.
    fake_.Reset(0);
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("112"));
    QTest::mouseClick(Child<QPushButton>("DialButton"), Qt::LeftButton);
    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    // Setting the value in code emits the same change signal as a move by the operator. It comes
    // after the refused dial on purpose: one failure must not stop the next handler from running
    // and reporting its own.
    volume->setValue(3);
    QCOMPARE(
        Journal(),
        QStringList({QStringLiteral("Ошибка: Набор номера не был осуществлен (0, 112)"
                                    "|TarvoHelp.TTarvoHelp.CellObjectDial"),
                     QStringLiteral("Ошибка: Не удалось установить уровень громкости "
                                    "динамика (0, 3)|TarvoHelp.TTarvoHelp.CellObjectSpVolume")}));
}

void WindowTest::sendSms_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("report");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("line");
    // Each memo line gets CR LF after it, the last one too: "Привет\nмир" becomes two ended lines.
    // The expected call goes through Cp1251() because the fake records bytes read as Latin-1. The
    // number starts with 8 in the call and in the journal.
    QTest::newRow("to 7, with report")
        << "79161234567" << true << "Привет\nмир" << 1
        << "CellObjectMessage(0, \"89161234567\", 1, 360, \"" + Cp1251("Привет\r\nмир\r\n") + "\")"
        << QStringLiteral("Сообщение на номер 89161234567отправлено успешно");
    // An empty memo has no lines, so no CR LF is added and the text stays empty. The message is
    // still sent.
    QTest::newRow("to 8, no report, empty text")
        << "89161234567" << false << "" << 1
        << "CellObjectMessage(0, \"89161234567\", 0, 360, \"\")"
        << QStringLiteral("Сообщение на номер 89161234567отправлено успешно");
    QTest::newRow("final line break ends the last line")
        << "123" << false << "x\n"
        << 1 << "CellObjectMessage(0, \"123\", 0, 360, \"x\r\n\")"
        << QStringLiteral("Сообщение на номер 123отправлено успешно");
    // A lone line break is one empty line and gives a single CR LF. This differs both from the
    // empty memo and from "x\n", whose break adds nothing to what "x" alone would give.
    QTest::newRow("only a line break")
        << "123" << false << "\n"
        << 1 << "CellObjectMessage(0, \"123\", 0, 360, \"\r\n\")"
        << QStringLiteral("Сообщение на номер 123отправлено успешно");
    // The number is not checked for being empty: the call reaches the bridge, and the bridge's
    // result decides what the journal says.
    QTest::newRow("empty number") << "" << false << "x" << 1
                                  << "CellObjectMessage(0, \"\", 0, 360, \"x\r\n\")"
                                  << QStringLiteral("Сообщение на номер отправлено успешно");
    QTest::newRow("refused") << "7123" << false << "x" << 0
                             << "CellObjectMessage(0, \"8123\", 0, 360, \"x\r\n\")"
                             << QStringLiteral("Не удалось отправить SMS на номер 8123");
}

void WindowTest::sendSms() {
    QFETCH(QString, number);
    QFETCH(bool, report);
    QFETCH(QString, memo);
    QFETCH(int, result);
    QFETCH(QString, call);
    QFETCH(QString, line);
    Initialize();
    // Initialize() needed a success, so the row's result is set afterwards. This also makes the
    // record start with the send.
    fake_.Reset(result);
    Child<QLineEdit>("PhoneNumberEdit")->setText(number);
    Child<QCheckBox>("SMSReportCheck")->setChecked(report);
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(memo);
    auto *send = Child<QPushButton>("SMSSendButton");
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(fake_.Calls(), QStringList({call}));
    QCOMPARE(Journal(), QStringList({line}));
    // The button must be usable again after a refusal as well as after a success, or the operator
    // could not try once more.
    QVERIFY(send->isEnabled());
}

// What the counter above the memo says as the operator types: per alphabet, the characters,
// the parts and what is left in the last one, counted as the driver splits the text.
void WindowTest::smsCounter_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("red");
    // An empty memo already counts as one SMS, in the 7-bit alphabet with its 160 places free.
    QTest::newRow("empty") << ""
                           << "0 симв. · 1 SMS · осталось 160 · 7 бит" << false;
    // A line break is CR LF, two characters; the one after the last line is not counted.
    QTest::newRow("two lines") << "ab\ncd\n"
                               << "6 симв. · 1 SMS · осталось 154 · 7 бит" << false;
    QTest::newRow("one SMS in Cyrillic")
        << QString(70, QChar(u'ж')) << "70 симв. · 1 SMS · осталось 0 · UCS2" << false;
    // A message in parts has 67 UCS2 characters in each instead of 70, as the parts carry data for
    // joining them. Two parts hold 134, so 71 characters leave 63.
    QTest::newRow("two parts") << QString(71, QChar(u'ж'))
                               << "71 симв. · 2 SMS · осталось 63 · UCS2" << false;
    // One bracket moves the whole text to UCS2: 161 characters need three parts of 67, which hold
    // 201 and leave 40.
    QTest::newRow("a bracket makes it UCS2") << QString(160, 'a') + "["
                                             << "161 симв. · 3 SMS · осталось 40 · UCS2" << false;
    // In 7 bits a part holds 153 characters, and 8 times 153 is 1224: the longest text that can
    // go, with nothing left over.
    QTest::newRow("eight Latin parts")
        << QString(1224, 'a') << "1224 симв. · 8 SMS · осталось 0 · 7 бит" << false;
    // Eight UCS2 parts hold 8 times 67, or 536 characters, so 537 is one too many. The line then
    // names the limit in place of the parts and turns red.
    QTest::newRow("too long") << QString(537, QChar(u'ж'))
                              << "537 симв. — больше 8 SMS (UCS2: не больше 536)" << true;
    QTest::newRow("unsendable") << QStringLiteral("Привет 😀 中")
                                << "Нет в кодовой странице 1251: 😀 中" << true;
}

void WindowTest::smsCounter() {
    QFETCH(QString, memo);
    QFETCH(QString, counter);
    QFETCH(bool, red);
    auto *label = Child<QLabel>("SMSCountLabel");
    // The phone is not initialised in this test: the counter works from the memo's text alone and
    // must follow each change of it.
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(memo);
    QCOMPARE(label->text(), counter);
    // The comparison runs both ways: a row marked false fails if the label is red, so a colour
    // left over from an earlier state would be noticed.
    QCOMPARE(label->palette().color(QPalette::WindowText) == QColor(0xB0, 0x00, 0x00), red);
    QVERIFY(!label->toolTip().isEmpty());
}

// A text longer than one SMS goes in parts, without a line end after its last line; the
// journal says how many went and their references, or which went before a refusal.
void WindowTest::sendLongSms_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("lines");
    // The line break counts as CR LF, so the length is 100 + 2 + 100 = 202. Three UCS2 parts hold
    // 201, so a single character forces the fourth part; counting the break as one character would
    // give three.
    const QString text = QString(100, QChar(u'ж')) + "\n" + QString(100, 'x');  // 202: 4 parts
    const QString call = "CellObjectLongMessage(0, \"89161234567\", 0, 360, \"" +
                         Cp1251(QString(100, QChar(u'ж')) + "\r\n" + QString(100, 'x')) + "\")";
    const QString failed = QStringLiteral("Не удалось отправить SMS на номер 89161234567");
    // The references run on from the 40 set in the test: four parts give 40 to 43.
    QTest::newRow("all parts") << text << 1 << 4 << QStringList({call})
                               << QStringList({"Сообщение на номер 89161234567отправлено успешно",
                                               "Частей: 4", "MR: 40, 41, 42, 43"});
    // The number of parts that went comes from the bridge even when it refuses. With 2 of 4 gone,
    // the journal names parts 1–2 and the references 40 and 41, so the operator knows what has
    // already been sent.
    QTest::newRow("refused at the third")
        << text << 0 << 2 << QStringList({call})
        << QStringList({failed, "Отправлено частей: 2 из 4 (1–2)", "MR: 40, 41"});
    // A single part is written as (1) and not as a range.
    QTest::newRow("refused at the second")
        << text << 0 << 1 << QStringList({call})
        << QStringList({failed, "Отправлено частей: 1 из 4 (1)", "MR: 40"});
    // With nothing sent there are neither part numbers nor an MR line.
    QTest::newRow("refused at once") << text << 0 << 0 << QStringList({call})
                                     << QStringList({failed, "Отправлено частей: 0 из 4"});
    // What does not go is not handed to the bridge at all.
    QTest::newRow("too long") << QString(1225, 'x') << 1 << 0 << QStringList()
                              << QStringList({"Ошибка: Не удалось отправить сообщение (0, "
                                              "89161234567): текст длиннее 8 частей: символов "
                                              "1225, а в кодировке GSM 7 бит — не больше 1224"
                                              "|TarvoHelp.TTarvoHelp.CellObjectLongMessage",
                                              failed});
    // A text that fills one SMS goes as one SMS always has, its lines ended by CR LF; the
    // driver keeps what fits.
    QTest::newRow("one SMS, full")
        << QString(160, 'x') + "\n"
        << 1 << 0
        << QStringList(
               {"CellObjectMessage(0, \"89161234567\", 0, 360, \"" + QString(160, 'x') + "\r\n\")"})
        << QStringList({"Сообщение на номер 89161234567отправлено успешно"});
}

void WindowTest::sendLongSms() {
    QFETCH(QString, memo);
    QFETCH(int, result);
    QFETCH(int, sent);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, lines);
    Initialize();
    // The calls below set what the fake reports for a message in parts: the first reference and
    // the number of parts that went. They follow Initialize(), which resets the fake.
    fake_.Reset(result);
    fake_.SetReference(40);
    fake_.SetSent(sent);
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(memo);
    auto *send = Child<QPushButton>("SMSSendButton");
    QTest::mouseClick(send, Qt::LeftButton);
    // In the row that is too long the expected list is empty. The refusal comes from the binding
    // as an exception, and the journal gets its text first and the usual failure line after it.
    QCOMPARE(fake_.Calls(), calls);
    QCOMPARE(Journal(), lines);
    QVERIFY(send->isEnabled());
}

void WindowTest::notifications_data() {
    QTest::addColumn<qulonglong>("event");
    QTest::addColumn<qlonglong>("parameter");
    QTest::addColumn<QString>("line");
    QTest::newRow("ring") << 1ull << 0ll << "Входящий вызов";
    // The index in this array is the result code the bridge sends, so the order matters: code 3
    // has to give "занято".
    const char *results[] = {"успешно", "отменено",       "ошибка",
                             "занято",  "ошибка сервиса", "отменено вызываемой стороной"};
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("result %d", i)
            << 2ull << qlonglong{i}
            << QStringLiteral("Результат отзвона: ") + QString::fromUtf8(results[i]);
    }
    QTest::newRow("result 7") << 2ull << 7ll << "Результат отзвона: неизвестен";
    const char *statuses[] = {"Active", "Held", "Dialing", "Processing", "Incoming", "Waiting"};
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("status %d", i)
            << 3ull << qlonglong{i} << QStringLiteral("Статус звонка: ") + statuses[i];
    }
    // 6 is the first value past the six named ones and must give the unknown text, not an access
    // outside a table.
    QTest::newRow("status 6") << 3ull << 6ll << "Статус звонка: неизвестен";
    QTest::newRow("unknown code") << 9ull << 0ll << "Неизвестный код извещения";
    // Only the low 8 bits of the code and of the value count.
    QTest::newRow("high bits") << 0x302ull << 0x105ll
                               << "Результат отзвона: отменено вызываемой стороной";
    // The low byte of 0x101 is 1, the ring. In the row above, 0x302 gives 2 and its value 0x105
    // gives 5, the last of the named results.
    QTest::newRow("code 0x101 is a ring") << 0x101ull << 0ll << "Входящий вызов";
    // Codes that only share their low byte with the two that carry an address: the parameter
    // is no address, and reading it would crash.
    QTest::newRow("0x100 is no caller number") << 0x100ull << 5ll << "Неизвестный код извещения";
    // For codes that carry an address the whole code has to match and not just its low byte: the
    // parameter 5 would otherwise be taken for a pointer.
    QTest::newRow("0x104 is no record") << 0x104ull << 5ll << "Неизвестный код извещения";
    QTest::newRow("0x7FFFFF04 is no record") << 0x7FFFFF04ull << 1ll << "Неизвестный код извещения";
}

void WindowTest::notifications() {
    QFETCH(qulonglong, event);
    QFETCH(qlonglong, parameter);
    QFETCH(QString, line);
    // The handler is called directly, without the message queue and without initialising the
    // phone, so the journal can be compared at once.
    form_->WMCellNotify(static_cast<std::uintptr_t>(event), static_cast<std::intptr_t>(parameter));
    QCOMPARE(Journal(), QStringList({line}));
}

void WindowTest::smsNotifications_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("numberField");
    // The journal shows the number as it came, with 7, while the number field gets it with 8 in
    // front, ready for an answer.
    QTest::newRow("incoming from 7")
        << QByteArray("79161234567") << QStringLiteral("Привет, Ёлка №1!") << 0 << 0 << 0
        << QStringList({"Входящая SMS", "Номер: 79161234567", "Текст: Привет, Ёлка №1!", "Тип: 0",
                        "MR: 0", "Статус: 0"})
        << "89161234567";
    // Type 2 marks a delivery report. It gets one line with the number in place of the three for
    // heading, number and text; type, reference and status follow as for other messages.
    QTest::newRow("delivery report to 8")
        << QByteArray("89161234567") << QString() << 2 << 173 << 0
        << QStringList(
               {"Сообщение на номер 89161234567 доставлено", "Тип: 2", "MR: 173", "Статус: 0"})
        << "89161234567";
    // The first line is chosen by the type and not by the status, so it reads as in the row above;
    // the 70 is seen in the status line alone.
    QTest::newRow("report, not delivered")
        << QByteArray("79160000000") << QString() << 2 << 255 << 70
        << QStringList(
               {"Сообщение на номер 79160000000 доставлено", "Тип: 2", "MR: 255", "Статус: 70"})
        << "89160000000";
    // Blanks and control characters come off before the 7 is looked at, not in the journal.
    QTest::newRow("stored submit, padded number")
        << QByteArray(" 7916\t") << QStringLiteral("x") << 1 << 5 << 0
        << QStringList(
               {"Входящая SMS", "Номер:  7916\t", "Текст: x", "Тип: 1", "MR: 5", "Статус: 0"})
        << "8916";
    // An empty number is copied too: it clears the field, which held "старое" before.
    QTest::newRow("empty number") << QByteArray() << QStringLiteral("y") << 0 << 0 << 0
                                  << QStringList({"Входящая SMS", "Номер: ", "Текст: y", "Тип: 0",
                                                  "MR: 0", "Статус: 0"})
                                  << "";
}

void WindowTest::smsNotifications() {
    QFETCH(QByteArray, number);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(int, reference);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, numberField);
    // A marker text, so that a field the handler did not touch cannot be mistaken for one it
    // filled.
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("старое"));
    // The record as the bridge hands it over: at an address with no particular alignment.
    const SmsRecord record = MakeRecord(number.constData(), text, type, reference, status);
    // The buffer is aligned to 8 bytes and has one byte to spare, so buffer + 1 is certain to be
    // an odd address. The handler must copy the record out, as reading its int fields in place is
    // undefined there.
    alignas(8) char buffer[sizeof record + 1];
    std::memcpy(buffer + 1, &record, sizeof record);
    form_->WMCellNotify(EventSms, reinterpret_cast<std::intptr_t>(buffer + 1));
    QCOMPARE(Journal(), lines);
    QCOMPARE(Child<QLineEdit>("PhoneNumberEdit")->text(), numberField);
}

// A long message is one incoming SMS in the journal, its parts joined, with their count; one
// whose parts did not all come says which are missing.
void WindowTest::longSmsNotifications_data() {
    QTest::addColumn<int>("parts");
    QTest::addColumn<QList<int>>("came");
    QTest::addColumn<QString>("partsLine");
    // When the parts are complete just their number is given; otherwise the line tells how many
    // came and which are missing.
    QTest::newRow("complete") << 3 << QList<int>{1, 2, 3} << "Частей: 3";
    QTest::newRow("one missing") << 3 << QList<int>{1, 3}
                                 << "Частей: 2 из 3, сообщение неполное (не пришла часть 2)";
    // With two parts missing the wording changes to the plural and the numbers are listed in
    // ascending order.
    QTest::newRow("two missing") << 4 << QList<int>{2, 3}
                                 << "Частей: 2 из 4, сообщение неполное (не пришли части 1, 4)";
}

void WindowTest::longSmsNotifications() {
    QFETCH(int, parts);
    QFETCH(QList<int>, came);
    QFETCH(QString, partsLine);
    LongSmsRecord record;
    // Zeroing matters beyond the strings: the locations of parts that did not come stay empty, and
    // nothing else in the record says which parts those are.
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.number, "79161234567");
    QString text;
    // The text holds just the parts that came, in order: for 1 and 3 it is "часть 1; часть 3; ",
    // with no mark where the second would be.
    for (const int part : came) text += QStringLiteral("часть %1; ").arg(part);
    const QByteArray bytes = ToBridgeText(text).bytes;
    std::strncpy(record.text, bytes.constData(), sizeof record.text - 1);
    // This number ties the parts together and is not the message reference of a single SMS: the
    // journal is expected to show MR: 0.
    record.reference = 17;
    record.parts = parts;
    record.received = static_cast<std::int32_t>(came.size());
    record.complete = came.size() == parts ? 1 : 0;
    for (const int part : came) {
        // Parts are numbered from 1 and the array from 0. For 1 and 3 of three parts, entries 0
        // and 2 are filled and entry 1 stays empty, so part 2 is reported missing.
        std::strcpy(record.locations[part - 1].storage, "SM");
        record.locations[part - 1].index = part + 10;
    }
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("старое"));
    // At an address with no particular alignment, as the bridge's copy may be.
    alignas(8) char buffer[sizeof record + 1];
    std::memcpy(buffer + 1, &record, sizeof record);
    form_->WMCellNotify(EventLongSms, reinterpret_cast<std::intptr_t>(buffer + 1));
    // The lines are those of a single incoming SMS with the parts line put in after the text.
    // Type, reference and status appear as 0.
    QCOMPARE(Journal(), QStringList({"Входящая SMS", "Номер: 79161234567", "Текст: " + text,
                                     partsLine, "Тип: 0", "MR: 0", "Статус: 0"}));
    QCOMPARE(Child<QLineEdit>("PhoneNumberEdit")->text(), QStringLiteral("89161234567"));
    // A code that only shares its low byte carries no record.
    form_->WMCellNotify(0x106, 1);
    QCOMPARE(Journal().last(), QStringLiteral("Неизвестный код извещения"));
}

void WindowTest::bridgeDeliversThroughTheWindowThread() {
    Initialize();
    // Cp1251() gives the bytes as a Latin-1 string, and toLatin1() turns that back into the raw
    // bytes a caller's name arrives in. The variable stays alive until the journal has been
    // checked.
    const QByteArray caller = Cp1251(QStringLiteral("Иван")).toLatin1();
    fake_.Notify(EventCallerId, reinterpret_cast<std::intptr_t>(caller.constData()));
    fake_.Notify(EventRing, 0);
    // Posted, not handled on the spot.
    QVERIFY(Journal().isEmpty());
    // Waits for both lines, letting the event loop run, so that the comparison below can also
    // check that they came in the order they were sent.
    QTRY_COMPARE_WITH_TIMEOUT(Journal().size(), 2, 5000);
    QCOMPARE(Journal(), QStringList({"Номер: Иван", "Входящий вызов"}));
    // Other message numbers are not notifications.
    CellWindow *window = form_->cellWindow();
    // Calls the window's entry point as the bridge would, but with the next message number. The
    // ring event is a valid one, so it is the number alone that must keep it out of the journal.
    window->handle(window, TMainForm::WM_CELL_NOTIFY + 1, EventRing, 0);
    QCOMPARE(Journal().size(), 2);
}

void WindowTest::journalGrowsWithTheWindow() {
    auto *journal = Child<QPlainTextEdit>("LogMemo");
    auto *send = Child<QPushButton>("SMSSendButton");
    QCOMPARE(journal->geometry(), QRect(9, 435, 336, 108));
    // The designed form is the window below its menu bar.
    const int menu = form_->height() - journal->parentWidget()->height();
    QVERIFY(menu > 0);
    // The place of a fixed control is kept for comparison: the journal alone is to take up the
    // added space.
    const QRect sendPlace = send->geometry();
    // The design size is 350 by 551 below the menu bar, so this adds 150 to the width and 149 to
    // the height. The journal must grow by the same amounts: 336 + 150 = 486 and 108 + 149 = 257.
    form_->resize(500, 700 + menu);
    // The window system may apply a resize later than the call, so the size is waited for before
    // any geometry is compared.
    QTRY_COMPARE_WITH_TIMEOUT(form_->size(), QSize(500, 700 + menu), 5000);
    QCOMPARE(journal->geometry(), QRect(9, 435, 486, 257));
    QCOMPARE(send->geometry(), sendPlace);
    // Back at the design size the journal must have its first geometry again, so growing and
    // shrinking leave no rounding or drift.
    form_->resize(350, 551 + menu);
    QTRY_COMPARE_WITH_TIMEOUT(journal->geometry(), QRect(9, 435, 336, 108), 5000);
}

void WindowTest::closingReleasesTheSlot() {
    Initialize();
    // Destroying the form must close the slot by itself. cleanup() resets the pointer again
    // afterwards, which does nothing when it is empty.
    form_.reset();
    // The record can still be read although the form is gone: the test's own handle keeps the
    // library loaded, with the same record.
    QCOMPARE(fake_.Calls(), QStringList({"InvalidateCellObject(0)"}));
}

void WindowTest::portBoxShowsTheDeviceAndHandsOnItsPath() {
    auto *ports = Child<QComboBox>("DeviceComboBox");
    QCOMPARE(ports->toolTip(), QStringLiteral("COM1"));
    // The box shows a short name without the /dev/ part, so the full path has to be kept beside
    // it. Port(), the tool tip and the bridge call must all give the full path, not the text
    // shown.
    form_->SetPort(QStringLiteral("/dev/pts/9"));
    QCOMPARE(ports->currentText(), QStringLiteral("pts/9"));
    QCOMPARE(ports->toolTip(), QStringLiteral("/dev/pts/9"));
    QCOMPARE(form_->Port(), QStringLiteral("/dev/pts/9"));
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    // value(0) gives an empty string when no call was recorded, so the check fails in the ordinary
    // way instead of reading past the end of the list.
    QVERIFY(fake_.Calls().value(0).startsWith("InitializeCellObject(0, \"/dev/pts/9\""));
    // A typed name goes as typed.
    ports->setCurrentText(QStringLiteral("/dev/ttyUSB9"));
    // Typing a new text must also drop the path kept for the earlier entry, or Port() would still
    // give /dev/pts/9.
    QCOMPARE(form_->Port(), QStringLiteral("/dev/ttyUSB9"));
    QCOMPARE(ports->toolTip(), QStringLiteral("/dev/ttyUSB9"));
    // The browse dialogs say what they choose.
    QCOMPARE(Child<FilenameEdit>("ConfFileNameEdit")->dialogTitle(),
             QStringLiteral("Файл конфигурации"));
    QCOMPARE(Child<FilenameEdit>("LogFilenameEdit")->dialogTitle(),
             QStringLiteral("Журнал работы"));
}

void WindowTest::windowsOpenFromTheMenuAndCloseWithTheForm() {
    QCOMPARE(form_->findChild<QAction *>("StoragesAction")->shortcut(),
             QKeySequence(Qt::CTRL | Qt::Key_M));
    // The shortcuts work in the active main window; each window opened takes the focus.
    for (const auto key : {Qt::Key_T, Qt::Key_M, Qt::Key_I, Qt::Key_L}) {
        // The window opened in the previous round has the focus now, and a shortcut sent before
        // the main window is active again would be lost. Hence the wait after the activation.
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QTest::keySequence(form_.get(), QKeySequence(Qt::CTRL | key));
    }
    const QList<QWidget *> windows = {form_->trafficForm(), form_->storageForm(),
                                      form_->statusForm(), form_->terminalForm()};
    for (QWidget *window : windows) QVERIFY(window != nullptr && window->isVisible());
    QCOMPARE(form_->statusForm()->windowTitle(), QStringLiteral("Телефон и сеть"));
    QCOMPARE(form_->terminalForm()->windowTitle(), QStringLiteral("Терминал AT"));
    // Before initialisation there is no phone to read or to talk to, and nothing is asked.
    for (QWidget *window : {static_cast<QWidget *>(form_->storageForm()),
                            static_cast<QWidget *>(form_->statusForm())}) {
        // The two casts in the loop head give the braced list one element type; pointers to two
        // different classes could not be deduced as one.
        QCOMPARE(FindChild<QLabel>(window, "StatusLabel")->text(),
                 QStringLiteral("Телефон не инициализирован"));
        QVERIFY(!FindChild<QPushButton>(window, "RefreshButton")->isEnabled());
    }
    QCOMPARE(FindChild<QLabel>(form_->terminalForm(), "StateLabel")->text(),
             QStringLiteral("Телефон не инициализирован"));
    QVERIFY(!FindChild<QPushButton>(form_->terminalForm(), "SendButton")->isEnabled());
    // Four windows are open and not one has called the bridge: without an open slot they must wait
    // for the initialisation.
    QVERIFY(fake_.Calls().isEmpty());
    // The form is closed but not destroyed, so the pointers gathered above can still be asked
    // whether their windows are visible.
    form_->close();
    for (QWidget *window : windows) QVERIFY(!window->isVisible());
}

// Up and Down go through the commands given, the line being typed kept at the end; each
// command goes to the binding with the time-out chosen.
void WindowTest::terminalKeepsItsHistory() {
    Initialize();
    TTerminalForm *terminal = form_->OpenTerminal();
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    // The fake gives this answer to each command, and its OK line ends it, so the terminal becomes
    // free without waiting for a time-out.
    fake_.SetAnswer("\r\nOK\r\n");
    const auto send = [&](const char *command) {
        QTest::keyClicks(line, QLatin1String(command));
        QTest::keyClick(line, Qt::Key_Return);
        // The terminal is busy until the answer has been handled. Waiting here keeps the next
        // command from being typed while the last one is still under way.
        QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 10000));
    };
    send("AT+CSQ");
    // The time-out comes from the command while the operator has set none: 180000 ms, or three
    // minutes, for this scan against 5000 ms for AT+CSQ.
    send("AT+COPS=?");  // by default a network scan gets minutes
    // The box counts in seconds and the bridge in milliseconds, so 12 becomes 12000 in both calls
    // that follow.
    FindChild<QSpinBox>(terminal, "TimeoutBox")->setValue(12);
    send("ATI");
    send("ATI");  // a repeat is kept once
    QCOMPARE(fake_.Calls(), QStringList({"CellObjectCommand(0, \"AT+CSQ\", 65536, 5000)",
                                         "CellObjectCommand(0, \"AT+COPS=?\", 65536, 180000)",
                                         "CellObjectCommand(0, \"ATI\", 65536, 12000)",
                                         "CellObjectCommand(0, \"ATI\", 65536, 12000)"}));
    // The line is emptied after sending, so the text typed next starts from nothing.
    QCOMPARE(line->text(), QString());

    // An unfinished command, which has to survive the walk through the history.
    QTest::keyClicks(line, QStringLiteral("AT+C"));
    QStringList seen;
    for (const auto key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down,
                           Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(line, key);
        seen.append(line->text());
    }
    // The history holds AT+CSQ, AT+COPS=? and one ATI. Four times Up gives ATI, the scan, AT+CSQ
    // and AT+CSQ again, as the oldest entry is the end. Four times Down leads back through the
    // scan and ATI to the unfinished AT+C and stays there.
    QCOMPARE(seen, QStringList({"ATI", "AT+COPS=?", "AT+CSQ", "AT+CSQ", "AT+COPS=?", "ATI", "AT+C",
                                "AT+C"}));
}

// The phone initialised again from the terminal is refused: the slot is closed now, so the
// window is back where it was before the first initialisation, and says why.
void WindowTest::failedReinitialisationLeavesTheWindowNotInitialised() {
    Initialize();
    TTerminalForm *terminal = form_->OpenTerminal();
    // The slot is open at this point; from now on the bridge refuses, so closing it goes ahead and
    // opening it again fails.
    fake_.Reset(0);
    terminal->Reinitialize();
    // Only the first two calls are compared, as their order is the point here: the slot has to be
    // released before it is opened again. The same port and log file are used as before.
    QCOMPARE(fake_.Calls().mid(0, 2),
             QStringList({"InvalidateCellObject(0)",
                          "InitializeCellObject(0, \"COM1\", \"" +
                              Child<FilenameEdit>("LogFilenameEdit")->FileName() +
                              "\", window, 2025)"}));
    QVERIFY(!form_->initialized());
    form_->ActionListUpdate();
    QVERIFY(Child<QPushButton>("InitButton")->isEnabled());
    QVERIFY(!Child<QPushButton>("DialButton")->isEnabled());
    QVERIFY(!FindChild<QPushButton>(terminal, "SendButton")->isEnabled());
    // One line for one failure: the exception must not be journalled a second time on its way
    // through the terminal.
    QCOMPARE(Journal(), QStringList({"Ошибка: Невозможно инициализировать объект (0, COM1)"
                                     "|TarvoHelp.TTarvoHelp.InitializeCellObject"}));
    // The dialogue may hold earlier lines, so just its last one is compared. It points to the main
    // window, where the reason and the button for another attempt are.
    QCOMPARE(FindChild<QPlainTextEdit>(terminal, "Dialogue")->toPlainText().split('\n').last(),
             QStringLiteral("✗ инициализация не удалась; причина — в журнале главного окна, "
                            "кнопка «Инициализация» там же"));

    // The initialisation button opens it again.
    fake_.Reset(1);
    QTest::mouseClick(Child<QPushButton>("InitButton"), Qt::LeftButton);
    QVERIFY(form_->initialized());
    // The test does not call ActionListUpdate() this time: the open terminal has to learn of the
    // new initialisation from the window and enable its button without being opened again.
    QVERIFY(FindChild<QPushButton>(terminal, "SendButton")->isEnabled());
}

// The fake libraries are looked for in the program's folder, so the application object must exist
// before the test object, whose FakeBridge member asks it for that folder.
TARVO_TEST_MAIN(WindowTest)
#include "test_window.moc"
