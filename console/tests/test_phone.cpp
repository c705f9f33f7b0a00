// The window with the real bridge and driver, talking to the simulated phone on a
// pseudo-terminal: what the operator's actions put on the wire, what the phone's own output
// puts into the journal, closing the window while the phone floods it, and the phone status
// and AT terminal windows.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "at_command.h"
#include "filename_edit.h"
#include "journal.h"
#include "main_form.h"
#include "qt_text.h"
#include "status_form.h"
#include "storage_form.h"
#include "tarvo_sim/sim_phone.h"
#include "terminal_form.h"
#include "test_support.h"
#include "traffic_form.h"
#include "traffic_model.h"

using namespace std::chrono_literals;

namespace {

constexpr char kOk[] = "\r\nOK\r\n";
// What a phone answers for an empty location, when it does not answer with an error.
constexpr char kEmptyLocation[] = "\r\n+CMGR: 0,,0\r\n\r\nOK\r\n";

// A message from 7 9161234567 in UCS2, "Привет".
const std::string kDeliverPdu =
    "07919700000000F0"  // service centre +79000000000
    "04"                // SMS-DELIVER
    "0B919761214365F7"  // sender +79161234567
    "00"                // protocol identifier
    "08"                // UCS2
    "42101141208021"    // time stamp
    "0C"                // 12 octets of text
    "041F04400438043204350442";
// A delivery report for the message with reference 42 to 123: permanent failure 0x40.
const std::string kReportPdu =
    "00"              // no service centre
    "06"              // SMS-STATUS-REPORT
    "2A"              // reference 42
    "038121F3"        // recipient 123
    "21106121000000"  // service centre time stamp
    "21106121000500"  // discharge time
    "40";             // status: remote procedure error

int Count(const std::string &text, const std::string &needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

QStringList Rows(QTreeWidget *list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells.append(list->topLevelItem(i)->text(c));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// Answers the next question box with `button` once it shows.
void AnswerNextQuestion(QMessageBox::StandardButton button) {
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        box->button(button)->click();
        poll->deleteLater();
    });
    poll->start(20);
}

// What the operator does while the window's thread is busy: the window system keeps it in
// the queue, and the window handles it, in order, once the thread is free again. The events
// are made on the window's thread (they read the widgets' geometry) and may be posted from
// any thread; each goes to the widget the operator aimed at.
class QueuedInput {
  public:
    QueuedInput() = default;
    QueuedInput(const QueuedInput &) = delete;
    QueuedInput &operator=(const QueuedInput &) = delete;
    ~QueuedInput() {
        for (auto &[receiver, event] : events_) delete event;
    }

    // A click at `at` in the widget (its middle if not given). The second click of a double
    // click reaches a widget as Qt delivers it: a double-click event in place of the press.
    QueuedInput &Click(QWidget *widget, QPointF at = {-1, -1}, bool secondOfDouble = false) {
        if (at.x() < 0) at = QPointF(widget->width() / 2.0, widget->height() / 2.0);
        const QPointF global = widget->mapToGlobal(at);
        const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            Add(widget, new QMouseEvent(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier));
        };
        mouse(secondOfDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress,
              Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        return *this;
    }
    QueuedInput &Key(QWidget *widget, int key, const QString &text = {}) {
        Add(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        Add(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        return *this;
    }
    QueuedInput &Type(QWidget *widget, const QString &text) {
        for (const QChar c : text) Key(widget, c.toUpper().unicode(), QString(c));
        return *this;
    }
    // Hands every event to the queue, in order.
    void Post() {
        for (auto &[receiver, event] : events_) QCoreApplication::postEvent(receiver, event);
        events_.clear();
    }

  private:
    void Add(QObject *receiver, QEvent *event) { events_.emplace_back(receiver, event); }
    std::vector<std::pair<QObject *, QEvent *>> events_;
};

// Runs the window's loop until everything queued so far has been handled, the operations
// it started included.
bool HandleQueued() {
    auto handled = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        qApp, [handled] { *handled = true; }, Qt::QueuedConnection);
    return RunLoopUntil([handled] { return *handled; }, 20000);
}

}  // namespace

class PhoneTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void failedInitialisationOnAMissingPort();
    void callControlsOnTheWire();
    void dialRefusedWhileACallIsTracked();
    void smsToASevenNumberGoesToEight();
    void failedSendIsJournalled();
    void phoneEventsReachTheJournal();
    void closingWhileThePhoneFloodsReturnsPromptly();
    void lostLineIsSaidAndTheWindowCanOpenThePortAgain();
    void clicksQueuedDuringASendDoNothing();
    void doubleClickStartsOneOperation_data();
    void doubleClickStartsOneOperation();
    void trackBarPressedDuringALevelEndsWhereLeft_data();
    void trackBarPressedDuringALevelEndsWhereLeft();
    void inputQueuedDuringASendTakesEffect();
    void unsendableTextReachesNothing();
    void longTextGoesInPartsAndTheJournalSaysWhichWent();
    void longMessageOutOfOrderIsOneJournalEntry();
    void muteBoxClickedDuringItsCommandEndsWhereLeft_data();
    void muteBoxClickedDuringItsCommandEndsWhereLeft();
    void storagesWindowListsAndDeletes();
    void storagesWindowJoinsStoredParts();
    void storagesReadCanBeCancelled();
    void trafficWindowShowsTheLineLive();
    void statusWindowShowsThePhoneInWords();
    void statusFieldsThePhoneRefusesAreUnknown();
    void statusWindowFollowsThePhoneWhileOpen();
    void terminalShowsEachCommandWithItsAnswer_data();
    void terminalShowsEachCommandWithItsAnswer();
    void terminalRefusesUnsendableCommands_data();
    void terminalRefusesUnsendableCommands();
    void terminalAsksBeforeChangingTheDriversSettings();
    void terminalWaitsForAScanShowsItRunningAndCancelsIt();
    void releasingTheSlotCancelsACommandUnderWay_data();
    void releasingTheSlotCancelsACommandUnderWay();
    void nothingIsAskedWhileADialWaits();

  private:
    template <typename T>
    T *Child(const char *name) {
        return FindChild<T>(form_.get(), name);
    }
    void Initialize();
    bool JournalHas(const QString &line, int timeoutMs = 10000) {
        return RunLoopUntil([&] { return form_->journal()->Lines().contains(line); }, timeoutMs);
    }
    void Click(const char *button) {
        QTest::mouseClick(Child<QAbstractButton>(button), Qt::LeftButton);
    }

    void RestartPhone(tarvo::sim::Options options) {
        phone_ = std::make_unique<tarvo::sim::SimPhone>(std::move(options));
        form_->SetPort(QString::fromStdString(phone_->devicePath()));
    }
    TStorageForm *OpenStorages() {
        form_->findChild<QAction *>("StoragesAction")->trigger();
        return form_->storageForm();
    }
    TStatusForm *OpenStatus() {
        form_->findChild<QAction *>("StatusAction")->trigger();
        return form_->statusForm();
    }
    TTerminalForm *OpenTerminal() {
        form_->findChild<QAction *>("TerminalAction")->trigger();
        return form_->terminalForm();
    }
    static QString Value(QWidget *window, const char *name) {
        return FindChild<QLabel>(window, name)->text();
    }
    // The status window's values, top to bottom.
    static QStringList Values(QWidget *window) {
        QStringList values;
        for (const char *name : {"ManufacturerValue", "ModelValue", "RevisionValue", "ImeiValue",
                                 "ImsiValue", "OwnNumberValue", "SignalValue", "BitErrorRateValue",
                                 "RegistrationValue", "OperatorValue", "BatteryValue"}) {
            values.append(Value(window, name));
        }
        return values;
    }
    static QStringList DialogueLines(QWidget *terminal) {
        const QString text = FindChild<QPlainTextEdit>(terminal, "Dialogue")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QTemporaryDir folder_;
    std::unique_ptr<tarvo::sim::SimPhone> phone_;
    std::unique_ptr<TMainForm> form_;
};

void PhoneTest::init() {
    phone_ = std::make_unique<tarvo::sim::SimPhone>();
    form_ = std::make_unique<TMainForm>();  // the real libraries, from the program's folder
    TarvoApplication::Instance()->SetExceptionHandler(
        [this](const QString &message) { form_->AppException(message); });
    form_->SetPort(QString::fromStdString(phone_->devicePath()));
    Child<FilenameEdit>("LogFilenameEdit")->SetFileName(folder_.filePath("cell.log"));
    form_->show();
}

void PhoneTest::cleanup() {
    TarvoApplication::Instance()->SetExceptionHandler({});
    form_.reset();
    phone_.reset();
}

void PhoneTest::Initialize() {
    Click("InitButton");
    QVERIFY2(form_->initialized(), qPrintable(form_->journal()->Lines().join('\n')));
    // The buttons follow at the window's next idle pass.
    auto *dial = Child<QPushButton>("DialButton");
    QVERIFY(RunLoopUntil([dial] { return dial->isEnabled(); }, 10000));
    phone_->clearReceived();
}

void PhoneTest::failedInitialisationOnAMissingPort() {
    form_->SetPort(QStringLiteral("/dev/tarvo-no-such-port"));
    Click("InitButton");
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Ошибка: Невозможно инициализировать объект "
                                         "(0, /dev/tarvo-no-such-port)"
                                         "|TarvoHelp.TTarvoHelp.InitializeCellObject")}));
    auto *init = Child<QPushButton>("InitButton");
    RunLoopUntil([] { return false; }, 100);  // an idle pass brings the actions up to date
    QVERIFY(init->isEnabled());
    QVERIFY(!Child<QPushButton>("DialButton")->isEnabled());

    // The operator corrects the port and tries again.
    form_->SetPort(QString::fromStdString(phone_->devicePath()));
    Initialize();
    QVERIFY(RunLoopUntil([init] { return !init->isEnabled(); }, 10000));
}

void PhoneTest::callControlsOnTheWire() {
    phone_->answer("ATD*", {kOk});
    phone_->answer("AT+CLCC", {"\r\n+CLCC: 1,0,0,0,0,\"79161234567\",145\r\n", kOk});
    phone_->answer("AT+CHUP", {kOk});
    phone_->answer("AT+CMUT*", {kOk});
    phone_->answer("AT+CLVL*", {kOk});
    Initialize();

    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    Click("DialButton");
    QVERIFY(phone_->waitFor("ATD79161234567;\r", 5s));  // dialled as typed
    QVERIFY(JournalHas(QStringLiteral("Результат отзвона: успешно")));
    Click("HUpButton");
    QVERIFY(phone_->waitFor("AT+CHUP\r", 5s));
    QVERIFY(JournalHas(QStringLiteral("Результат отзвона: отменено")));

    phone_->clearReceived();
    Click("MuteCheckBox");
    Click("MuteCheckBox");
    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    volume->setFocus();
    for (int i = 0; i < 4; ++i) QTest::keyClick(volume, Qt::Key_Right);
    QTest::keyClick(volume, Qt::Key_Home);
    QCOMPARE(QString::fromStdString(phone_->received()),
             QStringLiteral("AT+CMUT=1\rAT+CMUT=0\rAT+CLVL=1\rAT+CLVL=2\rAT+CLVL=3\rAT+CLVL=4\r"
                            "AT+CLVL=0\r"));
    const QStringList journal = form_->journal()->Lines();
    QVERIFY2(std::none_of(journal.begin(), journal.end(),
                          [](const QString &line) { return line.startsWith("Ошибка"); }),
             qPrintable(journal.join('\n')));
}

void PhoneTest::dialRefusedWhileACallIsTracked() {
    phone_->silence("ATD*");  // the call stays in dialling
    Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("112"));
    Click("DialButton");
    QVERIFY(phone_->waitFor("ATD112;\r", 5s));
    Click("DialButton");
    auto *mute = Child<QCheckBox>("MuteCheckBox");
    Click("MuteCheckBox");
    QVERIFY(!mute->isChecked());  // the microphone is not muted, and the box says so
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Ошибка: Набор номера не был осуществлен (0, 112)"
                                         "|TarvoHelp.TTarvoHelp.CellObjectDial"),
                          QStringLiteral("Ошибка: Не удалось приглушить звук (0)"
                                         "|TarvoHelp.TTarvoHelp.CellObjectMute")}));
}

void PhoneTest::smsToASevenNumberGoesToEight() {
    phone_->answer("AT+CMGS=*", {"\r\n> "});
    Initialize();
    // The phone takes the PDU, ended by Ctrl-Z, and confirms it; the window's thread is busy
    // sending meanwhile, so the phone's side is played from another thread.
    std::thread confirm([this] {
        if (phone_->waitFor("\x1a", 10s)) phone_->send("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    });
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(QStringLiteral("hello"));
    Click("SMSSendButton");
    confirm.join();
    // The destination in the PDU: 11 digits, 8 9 1 6 ... in swapped semi-octets.
    // Length 0B, any type of address, then 8 9 1 6 1 2 3 4 5 6 7 in swapped semi-octets.
    const QString sent = QString::fromStdString(phone_->received());
    QVERIFY2(sent.contains(QRegularExpression("0B[0-9A-F]{2}9861214365F7")), qPrintable(sent));
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Сообщение на номер 89161234567отправлено успешно")}));
    QVERIFY(Child<QPushButton>("SMSSendButton")->isEnabled());
}

void PhoneTest::failedSendIsJournalled() {
    phone_->answer("AT+CMGS=*", {"\r\nERROR\r\n"});
    Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(QStringLiteral("привет"));
    Click("SMSSendButton");
    QVERIFY(phone_->waitFor("AT+CMGS=", 1s));
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Не удалось отправить SMS на номер 89161234567")}));
    QVERIFY(Child<QPushButton>("SMSSendButton")->isEnabled());
}

void PhoneTest::phoneEventsReachTheJournal() {
    // The message stored in SM at index 3.
    phone_->answer("AT+CPMS=\"SM\"", {kOk});
    phone_->answer("AT+CMGR=3", {"\r\n+CMGR: 0,,31\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"});
    Initialize();

    phone_->send("\r\nRING\r\n");
    QVERIFY(JournalHas(QStringLiteral("Входящий вызов")));
    phone_->send("\r\n+CLIP: \"79161234567\",145,,,,0\r\n");
    QVERIFY(JournalHas(QStringLiteral("Номер: 79161234567")));
    phone_->send("\r\n+CMTI: \"SM\",3\r\n");
    QVERIFY(JournalHas(QStringLiteral("Статус: 0")));
    QCOMPARE(form_->journal()->Lines().mid(2),
             QStringList({"Входящая SMS", "Номер: 79161234567", "Текст: Привет", "Тип: 0", "MR: 0",
                          "Статус: 0"}));
    QCOMPARE(Child<QLineEdit>("PhoneNumberEdit")->text(), QStringLiteral("89161234567"));
}

void PhoneTest::lostLineIsSaidAndTheWindowCanOpenThePortAgain() {
    Initialize();
    OpenStatus();
    phone_->hangUp();
    QVERIFY(JournalHas(QStringLiteral("Связь с телефоном потеряна")));
    QVERIFY(
        RunLoopUntil([this] { return Child<QAbstractButton>("InitButton")->isEnabled(); }, 5000));
    QVERIFY(!Child<QAbstractButton>("DialButton")->isEnabled());
    // A phone on the port again: the button opens it.
    RestartPhone({});
    Click("InitButton");
    QVERIFY(
        RunLoopUntil([this] { return !Child<QAbstractButton>("InitButton")->isEnabled(); }, 15000));
    QVERIFY(!form_->journal()->Lines().filter(QStringLiteral("Ошибка")).size());
}

void PhoneTest::closingWhileThePhoneFloodsReturnsPromptly() {
    Initialize();
    std::atomic<bool> flooding{true};
    std::thread flood([this, &flooding] {
        while (flooding.load()) phone_->send("RING\r\nRING\r\nRING\r\nRING\r\n");
    });
    const bool delivered =
        RunLoopUntil([this] { return form_->journal()->Lines().size() > 20; }, 10000);

    QElapsedTimer closing;
    closing.start();
    form_->close();
    form_.reset();
    const qint64 took = closing.elapsed();
    flooding = false;
    flood.join();
    QVERIFY(delivered);
    // Not a speed goal: a release that waited on the flood would take the whole flood.
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    // Nothing queued for the window is handled after it has gone.
    RunLoopUntil([] { return false; }, 200);
}

void PhoneTest::clicksQueuedDuringASendDoNothing() {
    phone_->answer("AT+CMGS=*", {"\r\n> "});
    // The message's only answer is the one below, after the clicks.
    phone_->silence("00*");
    Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("89161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(QStringLiteral("hello"));
    auto *send = Child<QPushButton>("SMSSendButton");
    // Two more clicks on the button, as the operator's impatient double click leaves them in
    // the window's queue while the window's thread is busy sending.
    std::vector<QEvent *> clicks;
    const QPointF middle(send->width() / 2.0, send->height() / 2.0);
    const QPointF global = send->mapToGlobal(middle);
    for (int i = 0; i < 2; ++i) {
        clicks.push_back(new QMouseEvent(QEvent::MouseButtonPress, middle, global, Qt::LeftButton,
                                         Qt::LeftButton, Qt::NoModifier));
        clicks.push_back(new QMouseEvent(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton,
                                         Qt::NoButton, Qt::NoModifier));
    }
    std::thread phone([this, send, &clicks] {
        if (!phone_->waitFor("\x1a", 10s)) return;
        for (QEvent *click : clicks) QCoreApplication::postEvent(send, click);
        clicks.clear();
        phone_->send("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    });
    Click("SMSSendButton");
    phone.join();
    qDeleteAll(clicks);                       // not posted: the phone never took the message
    RunLoopUntil([] { return false; }, 300);  // whatever was queued has had its turn
    QCOMPARE(Count(phone_->received(), "AT+CMGS="), 1);
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Сообщение на номер 89161234567отправлено успешно")}));
    // The button works again for the next message.
    QVERIFY(send->isEnabled());
}

void PhoneTest::doubleClickStartsOneOperation_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("whileBusy");
    const struct {
        const char *caption, *control;
        bool initialized;
        const char *command;
    } controls[] = {{"Инициализация", "InitButton", false, "AT+CPMS=?\r"},
                    {"Набрать", "DialButton", true, "ATD"},
                    {"Положить", "HUpButton", true, "AT+CHUP\r"},
                    {"Приглушить", "MuteCheckBox", true, "AT+CMUT="},
                    {"Отправить SMS", "SMSSendButton", true, "AT+CMGS="}};
    for (const auto &c : controls) {
        // The second click comes while the phone is still at the first one's operation, or
        // after a phone quick enough to have finished it.
        for (const bool whileBusy : {true, false}) {
            QTest::addRow("%s, %s", c.caption, whileBusy ? "while busy" : "after")
                << c.control << c.initialized << c.command << whileBusy;
        }
    }
}

void PhoneTest::doubleClickStartsOneOperation() {
    QFETCH(QString, control);
    QFETCH(bool, initialized);
    QFETCH(QString, command);
    QFETCH(bool, whileBusy);
    if (initialized) Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("89161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(QStringLiteral("hello"));
    auto *button = Child<QAbstractButton>(qPrintable(control));
    QueuedInput second;
    second.Click(button, {-1, -1}, true);
    // Posted first, the second click waits in the queue while the first one is handled: the
    // window's thread looks at its queue only when the operation is over, however long the
    // phone takes.
    if (whileBusy) second.Post();
    QTest::mouseClick(button, Qt::LeftButton);
    if (!whileBusy) second.Post();
    QVERIFY(HandleQueued());
    QCOMPARE(Count(phone_->received(), command.toStdString()), 1);
    const QStringList journal = form_->journal()->Lines();
    QVERIFY2(std::none_of(journal.begin(), journal.end(),
                          [](const QString &line) { return line.startsWith("Ошибка"); }),
             qPrintable(journal.join('\n')));
    // A box shows what the one operation set.
    if (auto *box = qobject_cast<QCheckBox *>(button)) QVERIFY(box->isChecked());
}

void PhoneTest::trackBarPressedDuringALevelEndsWhereLeft_data() {
    QTest::addColumn<QList<int>>("keys");  // pressed while the phone sets level 1
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("one more step")
        << QList<int>{Qt::Key_Right} << 2 << QStringList({"AT+CLVL=1", "AT+CLVL=2"});
    // The steps in between are not set one after another: the phone gets where the operator
    // left the track bar.
    QTest::newRow("to the end") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << 4
                                << QStringList({"AT+CLVL=1", "AT+CLVL=4"});
    QTest::newRow("there and back")
        << QList<int>{Qt::Key_Right, Qt::Key_Left} << 1 << QStringList({"AT+CLVL=1"});
}

void PhoneTest::trackBarPressedDuringALevelEndsWhereLeft() {
    QFETCH(QList<int>, keys);
    QFETCH(int, level);
    QFETCH(QStringList, commands);
    // A slow phone: it answers the first level only once the operator's further presses wait
    // in the window's queue.
    phone_->silence("AT+CLVL=1");
    Initialize();
    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    volume->setFocus();
    QueuedInput input;
    for (const int key : keys) input.Key(volume, key);
    std::thread phone([this, &input] {
        if (!phone_->waitFor("AT+CLVL=1\r", 10s)) return;
        input.Post();
        phone_->send(kOk);
    });
    QTest::keyClick(volume, Qt::Key_Right);
    phone.join();
    QVERIFY(HandleQueued());
    QCOMPARE(volume->value(), level);
    QStringList sent;
    for (const std::string &line : phone_->commands()) sent.append(QString::fromStdString(line));
    QCOMPARE(sent, commands);
    QCOMPARE(form_->journal()->Lines(), QStringList());
}

void PhoneTest::inputQueuedDuringASendTakesEffect() {
    phone_->answer("AT+CMGS=*", {"\r\n> "});
    Initialize();
    auto *number = Child<QLineEdit>("PhoneNumberEdit");
    auto *memo = Child<QPlainTextEdit>("SMSMemo");
    auto *volume = Child<QSlider>("SpVolumeTrackBar");
    number->setText(QStringLiteral("9161234567"));
    memo->setPlainText(QStringLiteral("hello"));
    auto *mute = Child<QCheckBox>("MuteCheckBox");
    // While the phone takes the message, the operator clicks behind the memo's text and
    // types on, clicks before the number and puts the 8 it lacks there, and moves the
    // loudspeaker level one step up and ticks the mute box.
    QueuedInput input;
    QWidget *page = memo->viewport();
    input.Click(page, QPointF(page->width() - 4, page->height() - 4))
        .Type(memo, QStringLiteral(" и ещё!"))
        .Click(number, QPointF(1, number->height() / 2.0))
        .Type(number, QStringLiteral("8"))
        .Key(volume, Qt::Key_Right)
        .Click(mute);
    std::thread phone([this, &input] {
        if (!phone_->waitFor("\x1a", 10s)) return;
        input.Post();
        phone_->send("\r\n+CMGS: 17\r\n\r\nOK\r\n");
    });
    Click("SMSSendButton");
    phone.join();
    QVERIFY(HandleQueued());
    QCOMPARE(memo->toPlainText(), QStringLiteral("hello и ещё!"));
    QCOMPARE(number->text(), QStringLiteral("89161234567"));
    QCOMPARE(volume->value(), 1);
    QVERIFY(mute->isChecked());
    // The message went as the fields were when the button was pressed, the level and the mute
    // after it.
    QCOMPARE(phone_->sentPdus().size(), std::size_t{1});
    QVERIFY(phone_->waitFor("AT+CLVL=1\r", 5s));
    QCOMPARE(Count(phone_->received(), "AT+CMUT=1\r"), 1);
    QCOMPARE(phone_->mute(), 1);
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Сообщение на номер 9161234567отправлено успешно")}));
}

void PhoneTest::unsendableTextReachesNothing() {
    Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    Child<QPlainTextEdit>("SMSMemo")->setPlainText(QStringLiteral("Ünïcödé 😀 中文"));
    Click("SMSSendButton");
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("８９１６"));  // full-width digits
    Click("DialButton");
    RunLoopUntil([] { return false; }, 300);
    QCOMPARE(phone_->received(), std::string());
    QCOMPARE(form_->journal()->Lines(),
             QStringList({QStringLiteral("Ошибка: Не удалось отправить сообщение (0, 89161234567): "
                                         "текст содержит символы, которых нет в кодовой странице "
                                         "1251: \"Ü\" (U+00DC), \"ï\" (U+00EF), \"ö\" (U+00F6), "
                                         "\"é\" (U+00E9), \"😀\" (U+1F600), \"中\" (U+4E2D), "
                                         "\"文\" (U+6587)|TarvoHelp.TTarvoHelp.CellObjectMessage"),
                          QStringLiteral("Не удалось отправить SMS на номер 89161234567"),
                          QStringLiteral("Ошибка: Набор номера не был осуществлен (0, ８９１６): "
                                         "номер содержит символы, которых нет в кодовой странице "
                                         "1251: \"８\" (U+FF18), \"９\" (U+FF19), \"１\" (U+FF11), "
                                         "\"６\" (U+FF16)|TarvoHelp.TTarvoHelp.CellObjectDial")}));
}

// A 400-character Russian text typed into the memo: the counter says 6 parts, and the phone
// gets 6 that it joins back into the text. A part the phone refuses ends the message there,
// and the journal says which went.
void PhoneTest::longTextGoesInPartsAndTheJournalSaysWhichWent() {
    Initialize();
    QString text;
    while (text.size() < 400) text += QStringLiteral("Проверка длинного сообщения, ");
    text.truncate(400);
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("79161234567"));
    auto *memo = Child<QPlainTextEdit>("SMSMemo");
    QueuedInput typing;
    typing.Type(memo, text).Post();
    QVERIFY(HandleQueued());
    QCOMPARE(memo->toPlainText(), text);
    QCOMPARE(Child<QLabel>("SMSCountLabel")->text(),
             QStringLiteral("400 симв. · 6 SMS · осталось 2 · UCS2"));

    Click("SMSSendButton");
    const std::vector<tarvo::sim::SentMessage> sent = phone_->sentMessages();
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0].to, std::string("89161234567"));
    QCOMPARE(sent[0].parts, 6);
    QCOMPARE(QString::fromStdString(sent[0].text), text);
    const QRegularExpression six(QStringLiteral("^MR: \\d+(, \\d+){5}$"));
    QStringList journal = form_->journal()->Lines();
    QCOMPARE(journal.mid(0, 2),
             QStringList({"Сообщение на номер 89161234567отправлено успешно", "Частей: 6"}));
    QVERIFY2(journal.size() == 3 && six.match(journal[2]).hasMatch(),
             qPrintable(journal.join('\n')));

    // To an 11-digit number a part of 67 UCS2 characters is a TPDU of 154 octets, the last
    // part's 65 one of 150: the phone refuses that one.
    phone_->answer("AT+CMGS=150", {"\r\n+CMS ERROR: 500\r\n"});
    Click("SMSSendButton");
    journal = form_->journal()->Lines().mid(3);
    const QRegularExpression five(QStringLiteral("^MR: \\d+(, \\d+){4}$"));
    QCOMPARE(journal.mid(0, 2), QStringList({"Не удалось отправить SMS на номер 89161234567",
                                             "Отправлено частей: 5 из 6 (1–5)"}));
    QVERIFY2(journal.size() == 3 && five.match(journal[2]).hasMatch(),
             qPrintable(journal.join('\n')));
    QCOMPARE(phone_->sentMessages().size(), std::size_t{1});  // the second lacks its last part
    QVERIFY(Child<QPushButton>("SMSSendButton")->isEnabled());
}

// The parts of a long message, stored and announced one by one in another order than theirs,
// are one incoming SMS in the journal.
void PhoneTest::longMessageOutOfOrderIsOneJournalEntry() {
    Initialize();
    QString text;
    while (text.size() < 150) text += QStringLiteral("Длинное сообщение частями. ");
    text.truncate(150);
    tarvo::sim::LongMessage outOfOrder;
    outOfOrder.order = {3, 1, 2};
    phone_->newLongMessage("+79161234567", text.toStdString(), outOfOrder);
    QVERIFY(JournalHas(QStringLiteral("Статус: 0"), 20000));
    RunLoopUntil([] { return false; }, 300);  // nothing more comes
    QCOMPARE(form_->journal()->Lines(),
             QStringList({"Входящая SMS", "Номер: 79161234567", "Текст: " + text, "Частей: 3",
                          "Тип: 0", "MR: 0", "Статус: 0"}));
    QCOMPARE(Child<QLineEdit>("PhoneNumberEdit")->text(), QStringLiteral("89161234567"));
}

// Clicked again while a slow phone is still answering its last mute command, the box takes
// the click, as the track bar takes its moves: it ends where it is left, and the phone gets
// that state once the command before is answered.
void PhoneTest::muteBoxClickedDuringItsCommandEndsWhereLeft_data() {
    QTest::addColumn<int>("clicks");  // while the phone answers AT+CMUT=1
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("once more") << 1 << false << QStringList({"AT+CMUT=1", "AT+CMUT=0"});
    QTest::newRow("there and back") << 2 << true << QStringList({"AT+CMUT=1"});
    QTest::newRow("three times") << 3 << false << QStringList({"AT+CMUT=1", "AT+CMUT=0"});
}

void PhoneTest::muteBoxClickedDuringItsCommandEndsWhereLeft() {
    QFETCH(int, clicks);
    QFETCH(bool, muted);
    QFETCH(QStringList, commands);
    Initialize();
    phone_->setAnswerDelay(400ms);
    auto *mute = Child<QCheckBox>("MuteCheckBox");
    QueuedInput input;
    for (int i = 0; i < clicks; ++i) input.Click(mute);
    std::thread phone([this, &input] {
        if (phone_->waitFor("AT+CMUT=1\r", 10s)) input.Post();
    });
    Click("MuteCheckBox");
    phone.join();
    QVERIFY(HandleQueued());
    QCOMPARE(mute->isChecked(), muted);
    QCOMPARE(phone_->mute(), muted ? 1 : 0);
    QStringList sent;
    for (const std::string &line : phone_->commands()) sent.append(QString::fromStdString(line));
    QCOMPARE(sent, commands);
    QCOMPARE(form_->journal()->Lines(), QStringList());
}

void PhoneTest::storagesWindowListsAndDeletes() {
    RestartPhone({.storageCapacity = 5});
    // SM: a message at 1, an empty location at 2 (answered the way some phones do), a
    // location the phone refuses at 3, a report at 4, and 5 empty.
    phone_->store("SM", kDeliverPdu);
    phone_->store("SM", kDeliverPdu);
    phone_->store("SM", kDeliverPdu);
    phone_->store("SM", kReportPdu);
    phone_->answer("AT+CMGR=2", {kEmptyLocation});
    phone_->answer("AT+CMGR=3", {"\r\nERROR\r\n"});
    phone_->answer("AT+CMGR=5", {kEmptyLocation});
    Initialize();
    TStorageForm *storages = OpenStorages();
    QVERIFY(RunLoopUntil([storages] { return !storages->busy(); }, 20000));

    auto *storageList = FindChild<QTreeWidget>(storages, "StorageList");
    QCOMPARE(Rows(storageList), QStringList({"SM|4|5", "ME|0|5", "MT|0|5"}));
    auto *messages = FindChild<QTreeWidget>(storages, "MessageList");
    // A location without a message fails its read like a refused one: neither is a message.
    const auto unread = [](int index) {
        return QString::number(index) +
               QStringLiteral("|не прочитано|||ячейка пуста или телефон отказал в её чтении||");
    };
    const QString message = QStringLiteral("1|входящее|79161234567||Привет||");
    const QString report = QStringLiteral("4|отчёт о доставке|123|||42|не доставлено (0x40)");
    const QStringList listed = {message, unread(2), unread(3), report, unread(5)};
    QCOMPARE(Rows(messages), listed);
    QVERIFY(!(messages->topLevelItem(1)->flags() & Qt::ItemIsSelectable));
    const auto readError = [](int index) {
        return QStringLiteral(
                   "Ошибка: Не удалось прочитать сообщение (0, 0, %1)"
                   "|TarvoHelp.TTarvoHelp.CellObjectReadSmsPart")
            .arg(index);
    };
    QCOMPARE(form_->journal()->Lines(), QStringList({readError(2), readError(3), readError(5)}));

    // The whole text of the chosen message.
    messages->setCurrentItem(messages->topLevelItem(0));
    QCOMPARE(FindChild<QPlainTextEdit>(storages, "MessageText")->toPlainText(),
             QStringLiteral("Привет"));

    // Delete it, after saying yes.
    phone_->clearReceived();
    // From now on the phone refuses the location ("+CMS ERROR: 321"), without a wait.
    AnswerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(FindChild<QPushButton>(storages, "DeleteButton"), Qt::LeftButton);
    QVERIFY(phone_->waitFor("AT+CMGD=1\r", 10s));
    const QStringList afterDelete = {unread(1), unread(2), unread(3), report, unread(5)};
    QVERIFY(
        RunLoopUntil([&] { return !storages->busy() && Rows(messages) == afterDelete; }, 20000));
    QCOMPARE(phone_->used("SM"), 3);

    // A message announced while the window is open is listed.
    phone_->answer("AT+CMGR=1", {"\r\n+CMGR: 0,,31\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"});
    QCOMPARE(phone_->newMessage("+79161234567", "Привет"), 1);
    QVERIFY(RunLoopUntil([&] { return !storages->busy() && Rows(messages) == listed; }, 20000));

    // The read reports go all at once.
    phone_->clearReceived();
    AnswerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(FindChild<QPushButton>(storages, "DeleteReportsButton"), Qt::LeftButton);
    QVERIFY(phone_->waitFor("AT+CMGD=4\r", 10s));
    const QStringList withoutReport = {message, unread(2), unread(3), unread(4), unread(5)};
    QVERIFY(
        RunLoopUntil([&] { return !storages->busy() && Rows(messages) == withoutReport; }, 20000));
    QCOMPARE(Count(phone_->received(), "AT+CMGD="), 1);
}

// The stored parts of a long message are one row with their locations, the text joined in
// order whatever the order they were stored in; a message with parts missing says so and
// shows where; deleting the row deletes every part.
void PhoneTest::storagesWindowJoinsStoredParts() {
    RestartPhone({.storageCapacity = 8});
    QString latin;  // 7-bit: 153 characters a part, two parts
    while (latin.size() < 200) latin += QStringLiteral("Long messages come in parts. ");
    QString cyrillic;  // UCS2: 67 a part, three parts
    while (cyrillic.size() < 150) cyrillic += QStringLiteral("Длинное сообщение частями. ");
    cyrillic.truncate(150);
    // Stored before the console opens the port: SM 1 and 2 hold the parts of the Latin text,
    // the last first; SM 3 a message of one; SM 4 and 5 parts 1 and 3 of the Cyrillic text.
    tarvo::sim::LongMessage reversed;
    reversed.reversed = true;
    tarvo::sim::LongMessage withoutTheSecond;
    withoutTheSecond.order = {1, 3};
    phone_->newLongMessage("+79161234567", latin.toStdString(), reversed);
    phone_->newMessage("+79161234567", "Привет");
    phone_->newLongMessage("+79035550101", cyrillic.toStdString(), withoutTheSecond);
    QCOMPARE(phone_->used("SM"), 5);
    Initialize();
    TStorageForm *storages = OpenStorages();
    auto *messages = FindChild<QTreeWidget>(storages, "MessageList");
    const QString single = QStringLiteral("3|входящее|79161234567||Привет||");
    const QString incomplete = QStringLiteral("4–5|входящее|79035550101|2 из 3|") +
                               cyrillic.left(67) + QStringLiteral("[нет части 2]") +
                               cyrillic.mid(134) + QStringLiteral("||неполное: нет части 2");
    const QStringList listed = {QStringLiteral("1–2|входящее|79161234567|2|") + latin + "||",
                                single, incomplete};
    QVERIFY2(RunLoopUntil([&] { return !storages->busy() && Rows(messages) == listed; }, 20000),
             qPrintable(Rows(messages).join('\n')));
    messages->setCurrentItem(messages->topLevelItem(0));
    QCOMPARE(FindChild<QPlainTextEdit>(storages, "MessageText")->toPlainText(), latin);

    phone_->clearReceived();
    AnswerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(FindChild<QPushButton>(storages, "DeleteButton"), Qt::LeftButton);
    QVERIFY(phone_->waitFor("AT+CMGD=2\r", 10s));
    const QString unread =
        QStringLiteral("|не прочитано|||ячейка пуста или телефон отказал в её чтении||");
    const QStringList afterDelete = {"1" + unread, "2" + unread, single, incomplete};
    QVERIFY2(
        RunLoopUntil([&] { return !storages->busy() && Rows(messages) == afterDelete; }, 20000),
        qPrintable(Rows(messages).join('\n')));
    QCOMPARE(Count(phone_->received(), "AT+CMGD="), 2);
    QCOMPARE(phone_->used("SM"), 3);
}

void PhoneTest::storagesReadCanBeCancelled() {
    RestartPhone({.storageCapacity = 50});
    for (int i = 0; i < 50; ++i) phone_->store("SM", kDeliverPdu);
    // A slow phone: every read takes a fifth of a second.
    phone_->answer("AT+CMGR=*", {"\r\n", "+CMGR: 1,,31\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"},
                   200ms);
    Initialize();
    TStorageForm *storages = OpenStorages();
    auto *progress = FindChild<QProgressBar>(storages, "ReadProgress");
    // The window answers while it reads, and shows how far it is.
    QVERIFY(RunLoopUntil([progress] { return progress->value() >= 3; }, 20000));
    QCOMPARE(progress->maximum(), 50);
    QTest::mouseClick(FindChild<QPushButton>(storages, "CancelButton"), Qt::LeftButton);
    QVERIFY(RunLoopUntil([storages] { return !storages->busy(); }, 10000));
    const std::vector<std::string> commands = phone_->commands();
    const int reads = static_cast<int>(std::count_if(
        commands.begin(), commands.end(),
        [](const std::string &command) { return command.rfind("AT+CMGR=", 0) == 0; }));
    QVERIFY2(reads < 20, qPrintable(QString::number(reads)));
    auto *messages = FindChild<QTreeWidget>(storages, "MessageList");
    QCOMPARE(messages->topLevelItemCount(), reads);
    QVERIFY(FindChild<QLabel>(storages, "StatusLabel")->text().contains("прервано"));
}

void PhoneTest::trafficWindowShowsTheLineLive() {
    form_->findChild<QAction *>("TrafficAction")->trigger();
    TrafficModel *traffic = form_->trafficForm()->model();
    phone_->answer("ATD*", {kOk});
    Initialize();
    const auto shows = [traffic](const QString &text) {
        for (int row = 0; row < traffic->rowCount(); ++row) {
            if (traffic->line(row).endsWith(text)) return true;
        }
        return false;
    };
    // The initialisation's dialogue is there already.
    QVERIFY(RunLoopUntil([&] { return shows(QStringLiteral(">> AT+CPMS=?.")); }, 5000));

    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("112"));
    Click("DialButton");
    QVERIFY(phone_->waitFor("ATD112;\r", 5s));
    // Within a second of the write: the command, and the phone's answer after it.
    QVERIFY(RunLoopUntil([&] { return shows(QStringLiteral(">> ATD112;.")); }, 1000));
    QVERIFY(RunLoopUntil([&] { return shows(QStringLiteral("<< ..OK..")); }, 1000));
}

// The values the operator of a bench sets on the phone, each in the window in words.
void PhoneTest::statusWindowShowsThePhoneInWords() {
    tarvo::sim::Options options;
    options.identity = {.manufacturer = "Tarvo Labs",
                        .model = "TP-18",
                        .revision = "2.4.1",
                        .imei = "356938035643809",
                        .imsi = "250011234567890",
                        .ownNumber = "+79161234567"};
    options.network = {.rssi = 25,
                       .ber = 3,
                       .registration = 5,
                       .operatorName = "Тарво Мобайл",  // the phone sends it in code page 1251
                       .battery = 64};
    RestartPhone(options);
    Initialize();
    TStatusForm *status = OpenStatus();
    // The phone is asked beside the window, not by it: the window goes on at once, and what
    // the operator types meanwhile takes effect.
    QVERIFY(status->busy());
    QCOMPARE(Value(status, "ManufacturerValue"), QStringLiteral("—"));
    QTest::keyClicks(Child<QLineEdit>("PhoneNumberEdit"), QStringLiteral("112"));
    QCOMPARE(Child<QLineEdit>("PhoneNumberEdit")->text(), QStringLiteral("112"));

    QVERIFY(RunLoopUntil([status] { return !status->busy(); }, 20000));
    const QStringList values = {"Tarvo Labs",
                                "TP-18",
                                "2.4.1",
                                "356938035643809",
                                "250011234567890",
                                "+79161234567",
                                "-63 дБм (уровень 25 из 31)",
                                "3 (0 — лучшее, 7 — худшее)",
                                "зарегистрирован в роуминге",
                                "Тарво Мобайл",
                                "64 %, питание от батареи"};
    QCOMPARE(Values(status), values);
    QCOMPARE(FindChild<QProgressBar>(status, "SignalBar")->value(), 25);
    QVERIFY(FindChild<QLabel>(status, "StatusLabel")->text().startsWith("Обновлено в "));
    QCOMPARE(form_->journal()->Lines(), QStringList());
}

// A phone that refuses some of the questions: those fields are unknown, the rest filled.
void PhoneTest::statusFieldsThePhoneRefusesAreUnknown() {
    phone_->answer("AT+CGMR", {"\r\nERROR\r\n"});
    phone_->answer("AT+CIMI", {"\r\n+CME ERROR: 10\r\n"});  // no SIM
    phone_->answer("AT+CNUM", {"\r\nERROR\r\n"});
    phone_->answer("AT+CBC", {"\r\nERROR\r\n"});
    phone_->answer("AT+CSQ", {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n"});  // the phone does not know
    Initialize();
    TStatusForm *status = OpenStatus();
    QVERIFY(RunLoopUntil([status] { return !status->busy(); }, 20000));
    const QString unknown = QStringLiteral("неизвестно");
    QCOMPARE(Values(status),
             QStringList({"Tarvo", "Simulated phone", unknown, "490154203237518", unknown, unknown,
                          unknown, unknown, "зарегистрирован в домашней сети", "Tarvo Mobile",
                          unknown}));
    QVERIFY(!FindChild<QLabel>(status, "ImsiValue")->isEnabled());  // greyed
    QVERIFY(FindChild<QLabel>(status, "ImeiValue")->isEnabled());
    QVERIFY(!FindChild<QProgressBar>(status, "SignalBar")->isEnabled());
}

// While the window is open the phone is asked again every few seconds (here: at once); a closed
// window asks nothing.
void PhoneTest::statusWindowFollowsThePhoneWhileOpen() {
    Initialize();
    TStatusForm *status = OpenStatus();
    status->SetRefreshInterval(50);
    auto *signal = FindChild<QLabel>(status, "SignalValue");
    QVERIFY(RunLoopUntil([signal] { return signal->text().startsWith("-73 дБм"); }, 20000));
    tarvo::sim::Network network = phone_->network();
    network.rssi = 31;
    network.registration = 2;  // searching: no operator
    phone_->setNetwork(network);
    QVERIFY(RunLoopUntil([&] { return signal->text() == "-51 дБм или сильнее (уровень 31 из 31)"; },
                         20000));
    QVERIFY(RunLoopUntil(
        [&] {
            return Value(status, "RegistrationValue") == "не зарегистрирован, ищет сеть" &&
                   Value(status, "OperatorValue") == "неизвестно";
        },
        20000));

    status->close();
    QVERIFY(RunLoopUntil([status] { return !status->busy(); }, 20000));
    phone_->clearReceived();
    RunLoopUntil([] { return false; }, 300);  // six times the interval
    QCOMPARE(phone_->received(), std::string());
}

// Commands go to the phone as typed, each answer below its command; a refusal, an answer that
// never comes and a command that wants more text are marked as such.
void PhoneTest::terminalShowsEachCommandWithItsAnswer_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("script");  // the answer the phone gives, if not its own
    QTest::addColumn<QStringList>("dialogue");
    QTest::newRow("answered") << "AT+CSQ" << QString()
                              << QStringList({">> AT+CSQ", "+CSQ: 20,0", "OK"});
    QTest::newRow("lower case") << "at+cgmm" << QString()
                                << QStringList({">> at+cgmm", "Simulated phone", "OK"});
    QTest::newRow("refused") << "AT+XYZ" << QString()
                             << QStringList({">> AT+XYZ", "ERROR", "✗ отказ телефона"});
    QTest::newRow("extended error")
        << "AT+CPIN?"
        << "\r\n+CME ERROR: 10\r\n"
        << QStringList({">> AT+CPIN?", "+CME ERROR: 10", "✗ отказ телефона"});
    QTest::newRow("code page 1251") << "AT+COPS?" << Cp1251("\r\n+COPS: 0,0,\"МТС\"\r\n\r\nOK\r\n")
                                    << QStringList({">> AT+COPS?", "+COPS: 0,0,\"МТС\"", "OK"});
    QTest::newRow("silent") << "AT+CGMI"
                            << "-" << QStringList({">> AT+CGMI", "✗ нет ответа за 1 с"});
    QTest::newRow("wants text") << "AT+CMGW=20"
                                << "\r\n> "
                                << QStringList({">> AT+CMGW=20", "> ",
                                                "✗ команда ждала текста после «>»; драйвер её "
                                                "отменил"});
}

void PhoneTest::terminalShowsEachCommandWithItsAnswer() {
    QFETCH(QString, command);
    QFETCH(QString, script);
    QFETCH(QStringList, dialogue);
    if (script == "-") {
        phone_->silence(command.toStdString());
    } else if (!script.isEmpty()) {
        phone_->answer(command.toStdString(), {script.toLatin1().toStdString()});
    }
    Initialize();
    TTerminalForm *terminal = OpenTerminal();
    FindChild<QSpinBox>(terminal, "TimeoutBox")->setValue(1);
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    QTest::keyClicks(line, command);
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(terminal->busy());  // the window goes on while the phone answers
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 10000));
    QCOMPARE(DialogueLines(terminal), dialogue);
    QVERIFY(phone_->waitFor(command.toStdString() + "\r", 1s));
    QCOMPARE(line->text(), QString());
    // A command left waiting for its text is cancelled on the line, not left to take the next.
    if (script == "\r\n> ") QVERIFY(phone_->waitFor("\x1b", 1s));
}

// What the driver would refuse is refused in the window with the reason: nothing goes to the
// phone, as the command sent after it shows.
void PhoneTest::terminalRefusesUnsendableCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refusal");
    const QString control =
        QStringLiteral("команда содержит перевод строки или другой управляющий символ");
    const QString notAt = QStringLiteral("команда должна начинаться с AT (латинскими буквами)");
    QTest::newRow("pasted line end") << "AT+CSQ\nATZ" << control;
    QTest::newRow("pasted carriage return") << "AT+CMGD=1\r" << control;
    QTest::newRow("no AT") << "+CSQ" << notAt;
    QTest::newRow("Cyrillic AT") << "АТ+CSQ" << notAt;
    QTest::newRow("too long") << "AT" + QString(300, 'I')
                              << QStringLiteral("команда длиннее 255 символов");
    QTest::newRow("emoji") << "AT+CPBF=\"😀\""
                           << QStringLiteral(
                                  "команда содержит символы, которых нет в кодовой странице "
                                  "1251: \"😀\" (U+1F600)");
}

void PhoneTest::terminalRefusesUnsendableCommands() {
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    Initialize();
    TTerminalForm *terminal = OpenTerminal();
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    // Pasted, as the operator would bring a line end into the line.
    QGuiApplication::clipboard()->setText(command);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(line->text(), command);
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(!terminal->busy());
    QCOMPARE(DialogueLines(terminal),
             QStringList({">> " + ToQString(tarvo::console::VisibleCommand(ToUtf8(command))),
                          "✗ не отправлено: " + refusal}));
    QCOMPARE(line->text(), command);  // there to be put right

    line->setText(QStringLiteral("AT"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 10000));
    QCOMPARE(phone_->received(), std::string("AT\r"));
}

// A command that changes what the driver relies on goes only when the operator says yes;
// after it, the window offers to initialise the phone again, and afterwards the phone answers
// as the driver expects (here: without echo), the status window still asking beside it.
void PhoneTest::terminalAsksBeforeChangingTheDriversSettings() {
    Initialize();
    TStatusForm *status = OpenStatus();
    status->SetRefreshInterval(20);
    TTerminalForm *terminal = OpenTerminal();
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    auto *bar = FindChild<QFrame>(terminal, "ReinitBar");
    const auto send = [&](const QString &command) {
        line->setText(command);
        QTest::keyClick(line, Qt::Key_Return);
        return RunLoopUntil([terminal] { return !terminal->busy(); }, 10000);
    };

    AnswerNextQuestion(QMessageBox::No);
    QVERIFY(send(QStringLiteral("AT+CSQ;E1")));
    QCOMPARE(line->text(), QStringLiteral("AT+CSQ;E1"));  // not sent, still there
    QVERIFY(DialogueLines(terminal).isEmpty());
    QVERIFY(!bar->isVisible());

    AnswerNextQuestion(QMessageBox::Yes);
    QVERIFY(send(QStringLiteral("AT+CSQ;E1")));
    QVERIFY(phone_->waitFor("AT+CSQ;E1\r", 1s));
    QCOMPARE(DialogueLines(terminal), QStringList({">> AT+CSQ;E1", "+CSQ: 20,0", "OK"}));
    QVERIFY(bar->isVisible());
    // The echo is on now: the phone repeats every command in its answer.
    QVERIFY(send(QStringLiteral("AT")));
    QCOMPARE(DialogueLines(terminal).mid(3), QStringList({">> AT", "AT", "OK"}));

    phone_->clearReceived();
    QTest::mouseClick(FindChild<QPushButton>(terminal, "ReinitButton"), Qt::LeftButton);
    QVERIFY2(form_->initialized(), qPrintable(form_->journal()->Lines().join('\n')));
    QVERIFY(phone_->waitFor("ATZ\r", 1s));
    QVERIFY(!bar->isVisible());
    QCOMPARE(DialogueLines(terminal).mid(6),
             QStringList({"Инициализация…", "Телефон инициализирован заново"}));
    QVERIFY(send(QStringLiteral("AT")));
    QCOMPARE(DialogueLines(terminal).mid(8), QStringList({">> AT", "OK"}));
    // The status window asks the phone opened again.
    phone_->clearReceived();
    // Its timer runs on this thread: the loop turns while the phone is watched.
    QVERIFY(RunLoopUntil(
        [this] { return phone_->received().find("AT+CGMI\r") != std::string::npos; }, 10000));
    QCOMPARE(form_->journal()->Lines(), QStringList());
}

// A network scan is given minutes without being asked, the window shows it running with the
// seconds gone, and Esc ends it at once; its late answer is no later command's.
void PhoneTest::terminalWaitsForAScanShowsItRunningAndCancelsIt() {
    phone_->stall("AT+COPS=?", 3000ms);
    Initialize();
    TTerminalForm *terminal = OpenTerminal();
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    auto *cancel = FindChild<QPushButton>(terminal, "CancelButton");
    auto *state = FindChild<QLabel>(terminal, "StateLabel");
    QCOMPARE(FindChild<QSpinBox>(terminal, "TimeoutBox")->text(), QStringLiteral("авто"));
    QVERIFY(!cancel->isEnabled());
    QTest::keyClicks(line, QStringLiteral("AT+COPS=?"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(terminal->busy());
    QVERIFY(cancel->isEnabled());
    QVERIFY(phone_->waitFor("AT+COPS=?\r", 2s));
    const QString oneSecond =
        QStringLiteral("Выполняется AT+COPS=?: 1 с (телефон может молчать до 180 с). Esc — отмена");
    QVERIFY2(RunLoopUntil([&] { return state->text() == oneSecond; }, 3000),
             qPrintable(state->text()));

    QElapsedTimer cancelled;
    cancelled.start();
    QTest::keyClick(line, Qt::Key_Escape);
    QVERIFY(!cancel->isEnabled());
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 1000));
    QVERIFY(cancelled.elapsed() < 500);
    QCOMPARE(DialogueLines(terminal), QStringList({">> AT+COPS=?",
                                                   "✗ отменено через 1 с; ответ, если телефон ещё "
                                                   "пришлёт его, драйвер пропустит"}));
    QCOMPARE(state->text(), QString());

    // The scan's list comes a second or two later and goes to no one: the next command waits
    // for it, and gets its own answer.
    QTest::keyClicks(line, QStringLiteral("AT+CSQ"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 10000));
    QCOMPARE(DialogueLines(terminal).mid(2), QStringList({">> AT+CSQ", "+CSQ: 20,0", "OK"}));
}

// The slot is released at once while the terminal waits minutes for a command: the console
// closes, or the phone is initialised again, without waiting for it.
void PhoneTest::releasingTheSlotCancelsACommandUnderWay_data() {
    QTest::addColumn<bool>("closing");
    QTest::newRow("closing the console") << true;
    QTest::newRow("initialising again") << false;
}

void PhoneTest::releasingTheSlotCancelsACommandUnderWay() {
    QFETCH(bool, closing);
    phone_->silence("AT+COPS=?");
    Initialize();
    TTerminalForm *terminal = OpenTerminal();
    // Minutes would do as well; this much only ends a broken test sooner.
    FindChild<QSpinBox>(terminal, "TimeoutBox")->setValue(20);
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    QTest::keyClicks(line, QStringLiteral("AT+COPS=?"));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(phone_->waitFor("AT+COPS=?\r", 2s));
    QElapsedTimer releasing;
    releasing.start();
    if (closing) {
        form_->close();
        form_.reset();
        QVERIFY(releasing.elapsed() < 2000);
        return;
    }
    // What the terminal's offer does, here while the scan runs.
    phone_->clearReceived();
    QVERIFY2(form_->Reinitialize(), qPrintable(form_->journal()->Lines().join('\n')));
    QVERIFY(releasing.elapsed() < 5000);
    QVERIFY(phone_->waitFor("ATZ\r", 1s));
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 1000));
    const QStringList dialogue = DialogueLines(terminal);
    QCOMPARE(dialogue.size(), 2);
    QVERIFY2(dialogue[1].startsWith(QStringLiteral("✗ отменено через ")), qPrintable(dialogue[1]));
    QCOMPARE(form_->journal()->Lines(), QStringList());
}

// While a dialled call waits for its result the driver sends nothing else: the terminal says
// so, and the status window waits.
void PhoneTest::nothingIsAskedWhileADialWaits() {
    phone_->silence("ATD*");
    Initialize();
    Child<QLineEdit>("PhoneNumberEdit")->setText(QStringLiteral("112"));
    Click("DialButton");
    QVERIFY(phone_->waitFor("ATD112;\r", 5s));
    phone_->clearReceived();
    TStatusForm *status = OpenStatus();
    TTerminalForm *terminal = OpenTerminal();
    auto *line = FindChild<QLineEdit>(terminal, "CommandEdit");
    line->setText(QStringLiteral("AT+CSQ"));
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(DialogueLines(terminal),
             QStringList({">> AT+CSQ", "✗ не отправлено: телефон ждёт результат набора номера"}));
    QVERIFY(!status->busy());
    QCOMPARE(FindChild<QLabel>(status, "StatusLabel")->text(),
             QStringLiteral("Ждёт результат набора номера: состояние будет прочитано после него"));

    // The call comes up: the phone is asked again.
    phone_->send(kOk);
    QVERIFY(JournalHas(QStringLiteral("Результат отзвона: успешно")));
    QTest::keyClick(line, Qt::Key_Return);
    QVERIFY(RunLoopUntil([terminal] { return !terminal->busy(); }, 10000));
    QCOMPARE(DialogueLines(terminal).mid(2), QStringList({">> AT+CSQ", "+CSQ: 20,0", "OK"}));
}

TARVO_TEST_MAIN(PhoneTest)
#include "test_phone.moc"
