/*
 * Feeds the lines of the traffic log to a Qt view. The lines themselves live in lines_; this code
 * turns each change of that store into the model signals the view needs, and answers the view's
 * questions from the same store, one row at a time. New lines are announced as an exact run of
 * rows, or by a reset when old lines are trimmed; clearing and filtering reset the model too. The
 * colour is worked out from the text on each request.
 */
#include "traffic_model.h"

#include <QBrush>
#include <QColor>
#include <string>
#include <vector>

TrafficModel::TrafficModel(QObject *parent) : QAbstractListModel(parent) {}

TrafficModel::Direction TrafficModel::DirectionOf(const QString &line) {
    return tarvo::console::DirectionOf(line.toStdString());
}

QString TrafficModel::line(int row) const {
    // The log writes every byte outside printable ASCII as '.', so Latin-1 reads it whole.
    const std::string &text = lines_.Row(static_cast<std::size_t>(row));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void TrafficModel::Append(const QStringList &lines) {
    if (lines.isEmpty()) return;
    std::vector<std::string> added;
    added.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString &line : lines) added.push_back(line.toLatin1().toStdString());
    // Trimming renumbers every row: the view starts again. Otherwise only new rows come.
    if (lines_.WouldTrim(added.size())) {
        beginResetModel();
        lines_.Append(added);
        endResetModel();
        return;
    }
    const std::size_t rows = lines_.Passing(added);
    if (rows == 0) {
        lines_.Append(added);
        return;
    }
    const auto first = static_cast<int>(lines_.rowCount());
    // Qt takes the last row as inclusive: with 10 rows shown and 3 passing the filter, rows 10 to
    // 12 are announced. None passing would give a range that ends before it starts, hence the
    // return above.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows) - 1);
    lines_.Append(added);
    endInsertRows();
}

void TrafficModel::Clear() {
    beginResetModel();
    lines_.Clear();
    endResetModel();
}

void TrafficModel::SetFilter(const QString &text, Direction direction) {
    beginResetModel();
    lines_.SetFilter(text.toStdString(), direction);
    endResetModel();
}

int TrafficModel::rowCount(const QModelIndex &parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(lines_.rowCount());
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return line(index.row());
    if (role == Qt::ForegroundRole) {
        switch (DirectionOf(line(index.row()))) {
            case Direction::ToPhone:
                return QBrush(QColor(0x00, 0x40, 0xB0));  // blue: what the bench said
            case Direction::FromPhone:
                return QBrush(QColor(0x00, 0x78, 0x30));  // green: what the phone said
            case Direction::Any:
                return {};
        }
    }
    return {};
}
