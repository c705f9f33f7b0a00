// The journal: a read-only text view that the window writes lines into, at the end, one by
// one. Lines carry no time stamp and are never removed.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class Journal : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit Journal(QWidget *parent = nullptr);

    // Appends `line` as the last line. Line breaks inside it (CR LF, CR or LF, as a phone's
    // message text may carry) start new lines, as the operator would expect to read them.
    void Write(const QString &line);

    // Every line of the journal, oldest first.
    QStringList Lines() const;
};
