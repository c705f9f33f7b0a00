// The lines of the traffic log as the Qt traffic window's view takes them: the core's
// TrafficLines (every line read, and the ones the filter lets through, which the view shows),
// with the colour of each line's direction.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include "log_tail.h"
#include "traffic_lines.h"

class TrafficModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using Direction = tarvo::console::Direction;
    static constexpr std::size_t kMaxLines = tarvo::console::TrafficLines::kMaxLines;

    explicit TrafficModel(QObject *parent = nullptr);

    void Append(const QStringList &lines);
    void Clear();
    // Shows only lines that contain `text` (ignoring case) and go the given way.
    void SetFilter(const QString &text, Direction direction);

    // The direction a log line tells by its mark: ">>" to the phone, "<<" from it.
    static Direction DirectionOf(const QString &line);

    std::size_t lineCount() const { return lines_.lineCount(); }
    QString line(int row) const;
    const tarvo::console::TrafficLines &lines() const { return lines_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    tarvo::console::TrafficLines lines_;
};
