#include "traffic_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

TrafficModel::TrafficModel(QObject *parent) : QAbstractListModel(parent) {}

TrafficModel::Direction TrafficModel::DirectionOf(const QString &line) {
    // "16.12.2026 | 06:22:39 >> AT." : the first mark after the time stamp; the bytes after it
    // may hold either mark again.
    const qsizetype to = line.indexOf(QLatin1String(" >> "));
    const qsizetype from = line.indexOf(QLatin1String(" << "));
    if (to < 0 && from < 0) return Direction::Any;
    if (from < 0 || (to >= 0 && to < from)) return Direction::ToPhone;
    return Direction::FromPhone;
}

bool TrafficModel::Matches(const QString &line) const {
    if (filterDirection_ != Direction::Any && DirectionOf(line) != filterDirection_) return false;
    return filterText_.isEmpty() || line.contains(filterText_, Qt::CaseInsensitive);
}

void TrafficModel::Append(const QStringList &lines) {
    if (lines.isEmpty()) return;
    if (lines_.size() + static_cast<std::size_t>(lines.size()) > kMaxLines) {
        // Drop a tenth at a time, so that trimming is rare.
        const std::size_t drop =
            std::min(lines_.size(), kMaxLines / 10 + static_cast<std::size_t>(lines.size()));
        beginResetModel();
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_ += drop;
        Rebuild();
        endResetModel();
    }
    std::vector<std::size_t> added;
    for (const QString &line : lines) {
        const std::size_t number = first_ + lines_.size();
        lines_.push_back(line);
        if (Matches(line)) added.push_back(number);
    }
    if (added.empty()) return;
    const int row = static_cast<int>(shown_.size());
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(added.size()) - 1);
    shown_.insert(shown_.end(), added.begin(), added.end());
    endInsertRows();
}

void TrafficModel::Clear() {
    beginResetModel();
    first_ += lines_.size();
    lines_.clear();
    shown_.clear();
    endResetModel();
}

void TrafficModel::SetFilter(const QString &text, Direction direction) {
    if (text == filterText_ && direction == filterDirection_) return;
    beginResetModel();
    filterText_ = text;
    filterDirection_ = direction;
    Rebuild();
    endResetModel();
}

void TrafficModel::Rebuild() {
    shown_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (Matches(lines_[i])) shown_.push_back(first_ + i);
    }
}

int TrafficModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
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
