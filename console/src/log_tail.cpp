#include "log_tail.h"

#include <sys/stat.h>

void LogTail::SetPath(const QString &path) {
    if (path == path_) return;
    path_ = path;
    file_.close();
    offset_ = 0;
    partial_.clear();
}

bool LogTail::Reopen() {
    file_.close();
    offset_ = 0;
    partial_.clear();
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly)) return false;
    struct stat info {};
    if (fstat(file_.handle(), &info) != 0) {
        file_.close();
        return false;
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

LogTail::Chunk LogTail::Poll(qint64 maxBytes) {
    Chunk chunk;
    if (path_.isEmpty()) return chunk;
    // Which file the name means now: the one open, or another put in its place.
    struct stat named {};
    const QByteArray encoded = QFile::encodeName(path_);
    const bool exists = stat(encoded.constData(), &named) == 0;
    if (file_.isOpen() && exists && (named.st_dev != device_ || named.st_ino != inode_)) {
        file_.close();
    }
    if (!file_.isOpen()) {
        if (!exists || !Reopen()) return chunk;
        chunk.restarted = true;
    }
    struct stat opened {};
    if (fstat(file_.handle(), &opened) != 0) return chunk;
    if (opened.st_size < offset_) {
        // Cut: what it holds now is new.
        Reopen();
        chunk.restarted = true;
    }
    if (opened.st_size <= offset_) return chunk;

    file_.seek(offset_);
    const QByteArray bytes = file_.read(maxBytes);
    offset_ += bytes.size();
    partial_ += bytes;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = partial_.indexOf('\n', start);
        if (end < 0) break;
        qsizetype length = end - start;
        if (length > 0 && partial_.at(end - 1) == '\r') --length;
        // The log writes every byte outside printable ASCII as '.', so Latin-1 reads it whole.
        chunk.lines.append(QString::fromLatin1(partial_.constData() + start, length));
        start = end + 1;
    }
    partial_.remove(0, start);
    return chunk;
}
