#include "qt_job.h"

#include <QMetaObject>

std::unique_ptr<BackgroundJob> NewBackgroundJob(QObject *owner) {
    // The job exists before its wake can name it; the wake finds it through this cell.
    auto job = std::make_shared<BackgroundJob *>(nullptr);
    auto made = std::make_unique<BackgroundJob>([owner, job] {
        QMetaObject::invokeMethod(
            owner, [job] { (*job)->RunPosted(); }, Qt::QueuedConnection);
    });
    *job = made.get();
    return made;
}
