/*
 * Turns the service manager's answers into yes or no, opens the service with retries while it is
 * not installed, and runs such requests on a single thread. PanelService opens the service afresh
 * for every status, start or stop. ServiceWorker holds at most one waiting job and hands it to its
 * thread under a mutex.
 */
#include "panel/panel_service.h"

namespace tavrix::panel {

using platform::ServiceResult;
using platform::ServiceState;

bool countsAsRunning(ServiceState state)
{
    return state == ServiceState::Running;
}

bool countsAsStarted(ServiceResult result)
{
    return result == ServiceResult::Ok || result == ServiceResult::AlreadyRunning;
}

bool countsAsStopped(ServiceResult result)
{
    return result == ServiceResult::Ok || result == ServiceResult::NotActive;
}

bool PanelService::waitBeforeRetry()
{
    // In tenths, so that a closing window is let go soon.
    constexpr auto step = kOpenRetryWait / 10;
    // Ten steps of 100 ms; cancellation is checked before each step and once more after the last.
    for (auto waited = std::chrono::milliseconds(0); waited < kOpenRetryWait; waited += step) {
        if (cancelled_ && cancelled_())
            return false;
        clock_.sleep(step);
    }
    return !(cancelled_ && cancelled_());
}

std::unique_ptr<platform::ServiceControl> PanelService::open()
{
    for (int attempt = 1;; ++attempt) {
        auto service = opener_ ? opener_() : nullptr;
        if (!service)
            return nullptr;   // no service manager: no retries
        if (service->installed())
            return service;
        // With six tries there are five waits, about five seconds, before it gives up.
        if (attempt == kOpenTries || !waitBeforeRetry())
            return nullptr;
    }
}

ServiceAnswer PanelService::status()
{
    auto service = open();
    if (!service)
        return {};
    return {true, countsAsRunning(service->state())};
}

ServiceAnswer PanelService::start()
{
    auto service = open();
    if (!service)
        return {};
    return {true, countsAsStarted(service->start())};
}

ServiceAnswer PanelService::stop()
{
    auto service = open();
    if (!service)
        return {};
    return {true, countsAsStopped(service->stop())};
}

ServiceWorker::ServiceWorker() : thread_([this] { run(); }) {}

ServiceWorker::~ServiceWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool ServiceWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        // Only one job may wait at a time; once quitting, nothing more is taken.
        if (job_ || quit_)
            return false;
        job_ = std::move(job);
    }
    wake_.notify_all();
    return true;
}

bool ServiceWorker::idle() const
{
    std::lock_guard lock(mutex_);
    return !job_ && !running_;
}

void ServiceWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || job_; });
        // quit_ is checked first, so a job still waiting at destruction is dropped; a running one
        // finishes before join returns.
        if (quit_)
            return;
        auto job = std::move(*job_);
        job_.reset();
        // running_ keeps idle false while the job runs outside the lock, after job_ was emptied.
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
    }
}

} // namespace tavrix::panel
