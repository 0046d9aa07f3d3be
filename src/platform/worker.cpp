// The worker on QtConcurrent: the job runs on the global pool, and QCoro resumes the awaiting
// coroutine through a watcher of the main thread once the future has finished.
#include "platform/worker.h"

#include <qcoro/qcorofuture.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace platform {

QtWorker::QtWorker() : pool_(std::make_unique<QThreadPool>()) { pool_->setMaxThreadCount(1); }

// The pool ends its thread once a job still running is done; the job owns what it reads.
QtWorker::~QtWorker() = default;

QCoro::Task<> QtWorker::runJob(std::function<void()> job) {
  co_await QtConcurrent::run(pool_.get(), std::move(job));
}

}  // namespace platform
