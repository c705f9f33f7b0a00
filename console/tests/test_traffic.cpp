// The traffic window on a log file the test writes: following appends, lines completed
// across writes, a replaced or cut file read again, and the filter, find and copy.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "log_tail.h"
#include "test_support.h"
#include "traffic_form.h"
#include "traffic_model.h"

namespace {

void Write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    if (!file.open(mode)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QStringList Shown(const TrafficModel *model) {
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row) lines.append(model->line(row));
    return lines;
}

const QByteArray kTo = "16.12.2026 | 06:22:39 >> AT+CMGS=23.\r\n";
const QByteArray kFrom = "16.12.2026 | 06:22:39 << ..> \r\n";
const QByteArray kOk = "16.12.2026 | 06:22:40 << ..OK..\r\n";

}  // namespace

class TrafficTest : public QObject {
    Q_OBJECT
  private slots:
    void tailFollowsAppendsAndStartsAgain();
    void formFiltersFindsAndCopies();
};

void TrafficTest::tailFollowsAppendsAndStartsAgain() {
    QTemporaryDir folder;
    const QString path = folder.filePath("cell.log");
    tarvo::console::LogTail tail;
    tail.SetPath(path.toStdString());
    QVERIFY(tail.Poll(1 << 20).lines.empty());  // not there yet

    Write(path, kTo + kFrom.left(20), QIODevice::WriteOnly);
    tarvo::console::LogTail::Chunk chunk = tail.Poll(1 << 20);
    QVERIFY(chunk.restarted);
    QCOMPARE(ToQStringList(chunk.lines), QStringList({QString::fromLatin1(kTo.chopped(2))}));
    // The rest of a line written in two goes comes as one line.
    Write(path, kFrom.mid(20) + kOk, QIODevice::Append);
    chunk = tail.Poll(1 << 20);
    QVERIFY(!chunk.restarted);
    QCOMPARE(ToQStringList(chunk.lines), QStringList({QString::fromLatin1(kFrom.chopped(2)),
                                                      QString::fromLatin1(kOk.chopped(2))}));
    QVERIFY(tail.Poll(1 << 20).lines.empty());

    // Another file put in its place, even a longer one, is read from its start.
    const QString other = folder.filePath("other.log");
    Write(other, kOk + kOk + kOk + kOk, QIODevice::WriteOnly);
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    chunk = tail.Poll(1 << 20);
    QVERIFY(chunk.restarted);
    QCOMPARE(chunk.lines.size(), 4u);

    // Cut shorter than what was read: read again.
    Write(path, kTo, QIODevice::WriteOnly | QIODevice::Truncate);
    chunk = tail.Poll(1 << 20);
    QVERIFY(chunk.restarted);
    QCOMPARE(ToQStringList(chunk.lines), QStringList({QString::fromLatin1(kTo.chopped(2))}));
}

void TrafficTest::formFiltersFindsAndCopies() {
    QTemporaryDir folder;
    const QString path = folder.filePath("cell.log");
    QByteArray log;
    for (int i = 0; i < 200; ++i) log += kTo + kFrom + kOk;
    Write(path, log, QIODevice::WriteOnly);
    TTrafficForm form([path] { return path; });
    form.show();
    TrafficModel *model = form.model();
    QCOMPARE(model->rowCount(), 600);
    // Told apart by colour.
    const auto colour = [model](int row) {
        return model->data(model->index(row), Qt::ForegroundRole).value<QBrush>().color();
    };
    QVERIFY(colour(0) != colour(1));
    QCOMPARE(colour(1), colour(2));
    // Following the end.
    QScrollBar *bar = form.view()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());

    // A new line within one look at the file; none while paused.
    Write(path, kTo, QIODevice::Append);
    QVERIFY(RunLoopUntil([model] { return model->rowCount() == 601; }, 5000));
    FindChild<QCheckBox>(&form, "PauseBox")->setChecked(true);
    Write(path, kOk, QIODevice::Append);
    RunLoopUntil([] { return false; }, 3 * TTrafficForm::kPollMs);
    QCOMPARE(model->rowCount(), 601);
    FindChild<QCheckBox>(&form, "PauseBox")->setChecked(false);
    QCOMPARE(model->rowCount(), 602);

    // Scrolled up, the view stays where the operator put it.
    bar->setValue(0);
    Write(path, kOk, QIODevice::Append);
    QVERIFY(RunLoopUntil([model] { return model->rowCount() == 603; }, 5000));
    QCOMPARE(bar->value(), 0);

    FindChild<QLineEdit>(&form, "FilterEdit")->setText(QStringLiteral("cmgs"));
    QCOMPARE(model->rowCount(), 201);
    FindChild<QLineEdit>(&form, "FilterEdit")->clear();
    FindChild<QComboBox>(&form, "DirectionBox")->setCurrentIndex(2);  // from the phone
    QCOMPARE(model->rowCount(), 402);
    QVERIFY(Shown(model).filter(QStringLiteral(" >> ")).isEmpty());
    FindChild<QComboBox>(&form, "DirectionBox")->setCurrentIndex(0);

    FindChild<QLineEdit>(&form, "FindEdit")->setText(QStringLiteral("CMGS"));
    QVERIFY(form.FindNext());
    QCOMPARE(form.view()->currentIndex().row(), 0);
    QVERIFY(form.FindNext());
    QCOMPARE(form.view()->currentIndex().row(), 3);
    FindChild<QLineEdit>(&form, "FindEdit")->setText(QStringLiteral("nowhere"));
    QVERIFY(!form.FindNext());

    form.view()->clearSelection();
    form.view()->selectionModel()->select(model->index(1),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.view()->selectionModel()->select(model->index(2),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.CopySelection();
    QCOMPARE(QApplication::clipboard()->text(),
             QString::fromLatin1(kFrom.chopped(2) + "\n" + kOk.chopped(2) + "\n"));
}

TARVO_TEST_MAIN(TrafficTest)
#include "test_traffic.moc"
