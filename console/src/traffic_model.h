// The lines of the traffic log for the traffic window: every line read, and the ones the
// filter lets through, which the view shows. Lines are only appended (or all dropped when the
// file starts again), so a new line costs one test of the filter and one row for the view,
// however long the log.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "log_tail.h"

class TrafficModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using Direction = tarvo::console::Direction;
    // Beyond this many lines the oldest go, so that a bench left running for days keeps its
    // window usable.
    static constexpr std::size_t kMaxLines = 500000;

    explicit TrafficModel(QObject *parent = nullptr);

    void Append(const QStringList &lines);
    void Clear();
    // Shows only lines that contain `text` (ignoring case) and go the given way.
    void SetFilter(const QString &text, Direction direction);

    // The direction a log line tells by its mark: ">>" to the phone, "<<" from it.
    static Direction DirectionOf(const QString &line);
    // The filter's rule, the core's (TrafficLineMatches).
    static bool Matches(const QString &line, const QString &text, Direction direction);

    std::size_t lineCount() const { return lines_.size(); }
    QString line(int row) const { return lines_[shown_[static_cast<std::size_t>(row)] - first_]; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    bool Matches(const QString &line) const;
    void Rebuild();

    std::deque<QString> lines_;
    std::size_t first_ = 0;           // the number of the first line kept, counting every line read
    std::vector<std::size_t> shown_;  // numbers of the lines that pass the filter
    QString filterText_;
    Direction filterDirection_ = Direction::Any;
};
