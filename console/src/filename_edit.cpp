#include "filename_edit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

FilenameEdit::FilenameEdit(QWidget *parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    edit_->setObjectName(QStringLiteral("edit"));
    button_->setObjectName(QStringLiteral("browse"));
    button_->setText(QStringLiteral("..."));
    // The button is reached with the mouse; Tab goes from edit to edit.
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    connect(button_, &QToolButton::clicked, this, &FilenameEdit::Browse);
}

QString FilenameEdit::FileName() const {
    const QString text = edit_->text();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        return text.mid(1, text.size() - 2);
    }
    return text;
}

void FilenameEdit::SetFileName(const QString &fileName) {
    if (fileName.contains(QLatin1Char(' '))) {
        edit_->setText(QLatin1Char('"') + fileName + QLatin1Char('"'));
    } else {
        edit_->setText(fileName);
    }
}

void FilenameEdit::Browse() {
    // The traffic log is appended to, never replaced: choosing an existing file is no
    // overwrite to confirm. On Linux "*.*" would hide files without a dot, so each filter's
    // label keeps the Windows pattern and its hidden pattern is the one that applies. Qt's
    // own dialog does that the same way on every desktop; native ones show the whole text.
    const QString chosen = QFileDialog::getSaveFileName(
        this, dialogTitle_, FileName(), filter_, nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::HideNameFilterDetails |
            QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty()) SetFileName(chosen);
}
