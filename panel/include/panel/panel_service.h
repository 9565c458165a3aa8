// Quirnpanel's control of the service Quirnwatch through the service
// manager: the opening with its retries, starting, stopping and the status
// check, and the worker thread on which the window runs them, so that the
// window never waits for the service manager itself.
#pragma once

#include "platform/clock.h"
#include "platform/service_manager.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrix::panel {

inline constexpr const char* kServiceName = "Quirnwatch";

// Opens the service manager's view of the service; null when the service
// manager itself cannot be reached.
using ServiceOpener = std::function<std::unique_ptr<platform::ServiceControl>()>;

// Six tries at most, a second apart.
inline constexpr int kOpenTries = 6;
inline constexpr std::chrono::milliseconds kOpenRetryWait{1000};

// The running state alone counts as running; paused and pending states do not.
bool countsAsRunning(platform::ServiceState state);
// A start that succeeded, or found the service running already.
bool countsAsStarted(platform::ServiceResult result);
// A stop that succeeded, or found the service not active.
bool countsAsStopped(platform::ServiceResult result);

// What the service manager said about one request; `opened` is false when
// the service could not be opened (then nothing else was asked).
struct ServiceAnswer {
    bool opened = false;
    bool yes = false;   // running, started or stopped
};

class PanelService {
public:
    // `cancelled`, when given, is asked between the waits of the opening: a
    // window that closes need not sit out the retries.
    PanelService(ServiceOpener opener, platform::Clock& clock, std::function<bool()> cancelled = {})
        : opener_(std::move(opener)), clock_(clock), cancelled_(std::move(cancelled))
    {
    }

    // The service, or null: when the service manager cannot be reached at
    // once, or the service is not installed after kOpenTries tries with
    // kOpenRetryWait after each failure but the last.
    std::unique_ptr<platform::ServiceControl> open();

    ServiceAnswer status();
    ServiceAnswer start();
    ServiceAnswer stop();

private:
    bool waitBeforeRetry();
    ServiceOpener opener_;
    platform::Clock& clock_;
    std::function<bool()> cancelled_;
};

// One thread that runs one job at a time, in the order given. The caller
// keeps to one job in flight and decides what to do meanwhile; the worker
// never blocks it.
class ServiceWorker {
public:
    ServiceWorker();
    // Waits for the job in flight, then ends the thread.
    ~ServiceWorker();
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Hands `job` to the thread, to run after the one running now; false
    // (and nothing done) while another job is still waiting to start.
    bool post(std::function<void()> job);
    bool idle() const;

private:
    void run();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::function<void()>> job_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace tavrix::panel
