// Work that may take long (an import into the history, a query over years,
// an export) runs on a thread of its own, one job after the other, so the
// windows keep painting; each job's answer comes back on the GUI thread.
//
// A job posted with a tag replaces the jobs of that tag still waiting (a
// chart asked for again after a resize needs only the last size); a job
// without a tag always runs. Answers not yet delivered when the runner is
// destroyed are dropped; the job running then is waited for, so an import
// is never cut off half-way.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrix::desk_history {

class BackgroundJobs {
public:
    BackgroundJobs();
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Runs `work` on the thread; then `done` with its result on the thread
    // that created the runner (the GUI thread). Call from that thread.
    template <typename Result>
    void post(std::function<Result()> work, std::function<void(Result)> done, int tag = 0)
    {
        enqueue(tag, [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            auto result = std::make_shared<Result>(work());
            return [done, result] { done(std::move(*result)); };
        });
    }

    // Whether a job posted is still waiting, running, or its answer not yet
    // delivered.
    bool busy() const { return undelivered_ > 0; }

private:
    // A job returns the delivery of its answer.
    using Job = std::function<std::function<void()>()>;
    struct Pending {
        int tag;
        Job job;
    };

    void enqueue(int tag, Job job);
    void run();

    QObject receiver_;   // lives in the GUI thread; its end drops undelivered answers
    int undelivered_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tavrix::desk_history
