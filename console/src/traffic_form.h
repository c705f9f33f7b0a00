// The traffic window: the traffic log as it grows, read from the file the driver appends to,
// so it shows the same bytes the file holds. Lines to the phone and from it in their own
// colours; the view follows the end unless the operator has scrolled up; pause, a filter by
// text (a command, a number) and by direction, find, and copy.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "log_tail.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class TrafficModel;

class TTrafficForm : public QWidget {
    Q_OBJECT
  public:
    // `logPath` names the file to follow; asked again on every look, so the window follows
    // the log the main window uses.
    TTrafficForm(std::function<QString()> logPath, QWidget *parent = nullptr);

    // How often the file is looked at.
    static constexpr int kPollMs = 200;

    // Reads what the file has new now (the timer does this every kPollMs).
    void Poll();
    void SetPaused(bool paused);
    // Selects the next shown line that holds the find text, after the current one; false when
    // there is none.
    bool FindNext();
    // The selected lines, one per line, onto the clipboard.
    void CopySelection();

    TrafficModel *model() const { return model_; }
    QListView *view() const { return view_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void ApplyFilter();
    void ShowState();

    std::function<QString()> logPath_;
    tarvo::console::LogTail tail_;
    TrafficModel *model_ = nullptr;
    QListView *view_ = nullptr;
    QCheckBox *pauseBox_ = nullptr;
    QLineEdit *filterEdit_ = nullptr;
    QComboBox *directionBox_ = nullptr;
    QLineEdit *findEdit_ = nullptr;
    QLabel *state_ = nullptr;
    QTimer *timer_ = nullptr;
    bool paused_ = false;
};
