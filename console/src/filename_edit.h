// An edit for a file name with a browse button that opens a save dialog.
//
// A name that contains a blank is shown in double quotes when it is set, and FileName()
// gives the text back without them, so a quoted name and a plain one mean the same file.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class FilenameEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter)
  public:
    explicit FilenameEdit(QWidget *parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString &fileName);

    // The dialog's filters in Qt's form, "Label (*.a *.b);;Other (*)". The dialog shows each
    // filter without its last parentheses, so "Ini-файлы (*.ini) (*.conf)" reads
    // "Ini-файлы (*.ini)" and lists *.conf files.
    QString filter() const { return filter_; }
    void setFilter(const QString &filter) { filter_ = filter; }

    // The browse dialog's title.
    QString dialogTitle() const { return dialogTitle_; }
    void setDialogTitle(const QString &title) { dialogTitle_ = title; }

    QLineEdit *lineEdit() const { return edit_; }

  private:
    void Browse();

    QLineEdit *edit_;
    QToolButton *button_;
    QString filter_ = QStringLiteral("Все файлы (*.*) (*)");
    QString dialogTitle_;
};
