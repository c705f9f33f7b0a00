/*
 * Keeps the journal's lines only as text blocks of the edit's own document: writing appends
 * blocks, reading walks them from first to last.
 */
#include "journal.h"

#include <QTextBlock>
#include <QTextDocument>

Journal::Journal(QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void Journal::Write(const QString &line) {
    QString text = line;
    // CR LF goes first: with lone CRs replaced before it, "a\r\nb" would become "a\n\nb", with an
    // empty line between.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    appendPlainText(text);
}

QStringList Journal::Lines() const {
    QStringList lines;
    // An empty document still has one empty block: that is no line written.
    if (document()->isEmpty()) return lines;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        lines.append(block.text());
    }
    return lines;
}
