// The window with the real bridge and driver, talking to the simulated phone on a
// pseudo-terminal: what the operator's actions put on the wire, what the phone's own output
// puts into the journal, and closing the window while the phone floods it.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "filename_edit.h"
#include "journal.h"
#include "main_form.h"
#include "tarvo_sim/sim_phone.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

constexpr char kOk[] = "\r\nOK\r\n";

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
    Click("MuteCheckBox");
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
    // A message from 7 9161234567 in UCS2, "Привет", stored in SM at index 3.
    const std::string pdu =
        "07919700000000F0"  // service centre +79000000000
        "04"                // SMS-DELIVER
        "0B919761214365F7"  // sender +79161234567
        "00"                // protocol identifier
        "08"                // UCS2
        "42101141208021"    // time stamp
        "0C"                // 12 octets of text
        "041F04400438043204350442";
    phone_->answer("AT+CPMS=\"SM\"", {kOk});
    phone_->answer("AT+CMGR=3", {"\r\n+CMGR: 0,,31\r\n" + pdu + "\r\n\r\nOK\r\n"});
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

TARVO_TEST_MAIN(PhoneTest)
#include "test_phone.moc"
