// Follows a growing text file, the traffic log, as `tail -F` does: each Poll() reads only the
// bytes appended since the last one and hands back the lines they complete. A file that is
// replaced (another file under the same name) or cut shorter than what was read is read
// again from its start; a file that does not exist yet is waited for.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

class LogTail {
  public:
    struct Chunk {
        QStringList lines;       // complete lines, without their line ends
        bool restarted = false;  // the file is new or was cut: drop what came before
    };

    // Follows `path` from its start; an empty path follows nothing.
    void SetPath(const QString &path);
    const QString &path() const { return path_; }
    // Reads at most `maxBytes` new bytes.
    Chunk Poll(qint64 maxBytes);

  private:
    bool Reopen();

    QString path_;
    QFile file_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    qint64 offset_ = 0;
    QByteArray partial_;  // the start of a line whose end has not been written yet
};
