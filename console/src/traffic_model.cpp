#include "traffic_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

TrafficModel::TrafficModel(QObject *parent) : QAbstractListModel(parent) {}

TrafficModel::Direction TrafficModel::DirectionOf(const QString &line) {
    return tarvo::console::DirectionOf(line.toStdString());
}

bool TrafficModel::Matches(const QString &line, const QString &text, Direction direction) {
    // The log holds ASCII only (every other byte is written as '.'), so a filter with other
    // characters matches no line, as it should.
    return tarvo::console::TrafficLineMatches(line.toStdString(), text.toStdString(), direction);
}

bool TrafficModel::Matches(const QString &line) const {
    return Matches(line, filterText_, filterDirection_);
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
