/*
 * Lists the ports and keeps a combo box's short names apart from the paths they stand for.
 * AvailablePorts builds the entries and FillPortBox stores each as an item, its name as the text
 * and its path and description under two item roles. PortOf and SetPortOf then go from the box to
 * a path and back. An item counts as chosen only while the box's text still equals the item's
 * text, because an edited text can leave the current index where it was.
 */
#include "port_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QSerialPortInfo>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// The role QComboBox::addItem gives its user data, so the path passed there is found again under
// this name.
constexpr int kPathRole = Qt::UserRole;
constexpr int kDescriptionRole = Qt::UserRole + 1;
constexpr int kComPorts = 8;

// The drop-down shows each entry's description beside its name; the box itself only the name.
class PortDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(kDescriptionRole).toString();
        if (!description.isEmpty()) option->text += QStringLiteral(" — ") + description;
    }
};

QString DescriptionOf(const QSerialPortInfo &info) {
    QString maker = info.manufacturer().trimmed();
    const QString model = info.description().trimmed();
    if (maker.isEmpty()) return model;
    if (model.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive)) return maker;
    return maker + QLatin1Char(' ') + model;
}

void UpdateToolTip(QComboBox *box) {
    const QString path = PortOf(box);
    const int index = box->currentIndex();
    QString tip = path;
    if (index >= 0 && box->currentText() == box->itemText(index)) {
        const QString description = box->itemData(index, kDescriptionRole).toString();
        if (!description.isEmpty()) tip += QLatin1Char('\n') + description;
    }
    box->setToolTip(tip);
}

}  // namespace

QString ShownPortName(const QString &path) {
    const QString dev = QStringLiteral("/dev/");
    // A bare "/dev/" is returned whole, so a non-empty path never gives an empty name.
    return path.startsWith(dev) && path.size() > dev.size() ? path.mid(dev.size()) : path;
}

QVector<PortEntry> AvailablePorts() {
    QVector<PortEntry> ports;
    for (int i = 1; i <= kComPorts; ++i) {
        const QString name = QStringLiteral("COM%1").arg(i);
        ports.append({name, name, {}});
    }
    QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    // Sorted as text, so ttyUSB10 comes before ttyUSB2.
    std::sort(found.begin(), found.end(), [](const QSerialPortInfo &a, const QSerialPortInfo &b) {
        return a.systemLocation() < b.systemLocation();
    });
    for (const QSerialPortInfo &info : found) {
        const QString path = info.systemLocation();
        // ttyS0 to ttyS7 are COM1 to COM8 already; they only lend them what is known of them.
        bool isCom = false;
        const QString ttyS = QStringLiteral("/dev/ttyS");
        if (path.startsWith(ttyS)) {
            // toInt clears isCom when the rest is not a number. For /dev/ttyS3 it gives 3, and
            // ports[3] is COM4, because the COM entries were appended first; /dev/ttyS8 fails the
            // limit and gets an entry of its own.
            const int number = path.mid(ttyS.size()).toInt(&isCom);
            isCom = isCom && number < kComPorts;
            if (isCom) ports[number].description = DescriptionOf(info);
        }
        if (!isCom) ports.append({ShownPortName(path), path, DescriptionOf(info)});
    }
    return ports;
}

void FillPortBox(QComboBox *box, const QVector<PortEntry> &ports) {
    box->clear();
    for (const PortEntry &port : ports) {
        box->addItem(port.shown, port.path);
        const int index = box->count() - 1;
        box->setItemData(index, port.description, kDescriptionRole);
        box->setItemData(index,
                         port.description.isEmpty()
                             ? port.path
                             : port.path + QLatin1Char('\n') + port.description,
                         Qt::ToolTipRole);
    }
    // setItemDelegate takes no ownership; the box deletes the delegate as its parent.
    box->setItemDelegate(new PortDelegate(box));
    box->setCurrentIndex(0);
    // The box is narrow; its list is as wide as its longest entry.
    QAbstractItemView *list = box->view();
    int widest = 0;
    const QFontMetrics metrics(list->font());
    // Measures the same text PortDelegate paints; a change to its separator belongs in both
    // places.
    for (const PortEntry &port : ports) {
        QString text = port.shown;
        if (!port.description.isEmpty()) text += QStringLiteral(" — ") + port.description;
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    list->setMinimumWidth(widest + 16 + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    QObject::connect(box, &QComboBox::currentTextChanged, box, [box] { UpdateToolTip(box); });
    UpdateToolTip(box);
}

QString PortOf(const QComboBox *box) {
    const int index = box->currentIndex();
    // With ttyUSB0 chosen this gives /dev/ttyUSB0; if the operator then edits it to ttyUSB1 while
    // the index stays, the texts differ and the typed text is returned unchanged.
    if (index >= 0 && box->currentText() == box->itemText(index)) {
        const QString path = box->itemData(index, kPathRole).toString();
        if (!path.isEmpty()) return path;
    }
    return box->currentText();
}

void SetPortOf(QComboBox *box, const QString &path) {
    // Looks by path, not by name: "/dev/pts/3" missing from the list is added as "pts/3", and
    // PortOf still gives the full path back.
    int index = box->findData(path, kPathRole);
    if (index < 0) {
        box->addItem(ShownPortName(path), path);
        index = box->count() - 1;
        box->setItemData(index, path, Qt::ToolTipRole);
    }
    box->setCurrentIndex(index);
    UpdateToolTip(box);
}
