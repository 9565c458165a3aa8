#include "desk_history/background_jobs.h"

#include <algorithm>

namespace tavrix::desk_history {

BackgroundJobs::BackgroundJobs() = default;

BackgroundJobs::~BackgroundJobs()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundJobs::enqueue(int tag, Job job)
{
    ++undelivered_;
    {
        std::lock_guard lock(mutex_);
        if (tag != 0) {
            const auto before = pending_.size();
            std::erase_if(pending_, [tag](const Pending& p) { return p.tag == tag; });
            undelivered_ -= static_cast<int>(before - pending_.size());
        }
        pending_.push_back(Pending{tag, std::move(job)});
    }
    // Started with the first job: a window never used costs no thread.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void BackgroundJobs::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                return;
            job = std::move(pending_.front().job);
            pending_.pop_front();
        }
        std::function<void()> deliver;
        try {
            deliver = job();
        } catch (...) {
            // The jobs say their failures in their answers; one that throws
            // anyway (no memory) has none, but is no longer waited for.
            deliver = [] {};
        }
        // Queued to the receiver: runs in the GUI thread, or never once the
        // runner is gone.
        QMetaObject::invokeMethod(
            &receiver_,
            [this, deliver = std::move(deliver)] {
                --undelivered_;
                deliver();
            },
            Qt::QueuedConnection);
    }
}

} // namespace tavrix::desk_history
