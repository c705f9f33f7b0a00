// The core's BackgroundJob for a Qt window: what the job posts runs on the window's thread, as
// a queued invocation on `owner`, and is discarded with it.
#pragma once

#include <QObject>
#include <memory>

#include "background_job.h"

using tarvo::console::BackgroundJob;

std::unique_ptr<BackgroundJob> NewBackgroundJob(QObject *owner);
