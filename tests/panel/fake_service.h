// A service manager for Quirnpanel's tests: one service whose installation,
// state and answers the test sets, and whose opening can be held until the
// test lets it go. The panel asks it from its worker thread.
#pragma once

#include "panel/panel_service.h"
#include "platform/service_manager.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::test {

class FakeServiceManager {
public:
    using ServiceState = platform::ServiceState;
    using ServiceResult = platform::ServiceResult;

    void setInstalled(bool on) { std::lock_guard l(m_); installed_ = on; }
    void setState(ServiceState s) { std::lock_guard l(m_); state_ = s; }
    ServiceState state() const { std::lock_guard l(m_); return state_; }
    // Answers start and stop with Failed while set.
    void refuse(bool on) { std::lock_guard l(m_); refuse_ = on; }
    // A start is accepted but the service stops at once (as Quirnwatch does
    // without its requests): the state stays stopped.
    void endAtOnce(bool on) { std::lock_guard l(m_); endsAtOnce_ = on; }
    // No service manager at all: the opener gives nothing.
    void setUnreachable(bool on) { std::lock_guard l(m_); unreachable_ = on; }

    // Openings wait until release() while held (half a minute at most, so
    // that a window that waits for them fails its test instead of hanging).
    void hold() { std::lock_guard l(m_); held_ = true; }
    void release()
    {
        {
            std::lock_guard l(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    // Whether an opening is waiting in hold() now.
    bool openingHeld() const { std::lock_guard l(m_); return waiting_; }

    int openings() const { std::lock_guard l(m_); return openings_; }
    // "start", "stop", "state" in the order asked.
    std::vector<std::string> calls() const { std::lock_guard l(m_); return calls_; }

    panel::ServiceOpener opener()
    {
        return [this]() -> std::unique_ptr<platform::ServiceControl> {
            std::unique_lock l(m_);
            ++openings_;
            waiting_ = held_;
            cv_.wait_for(l, std::chrono::seconds(30), [this] { return !held_; });
            waiting_ = false;
            if (unreachable_)
                return nullptr;
            return std::make_unique<Control>(*this);
        };
    }

private:
    class Control : public platform::ServiceControl {
    public:
        explicit Control(FakeServiceManager& m) : m_(m) {}
        bool installed() override { std::lock_guard l(m_.m_); return m_.installed_; }
        ServiceResult start() override
        {
            std::lock_guard l(m_.m_);
            m_.calls_.push_back("start");
            if (!m_.installed_)
                return ServiceResult::NotInstalled;
            if (m_.refuse_)
                return ServiceResult::Failed;
            if (m_.state_ != ServiceState::Stopped)
                return ServiceResult::AlreadyRunning;
            if (!m_.endsAtOnce_)
                m_.state_ = ServiceState::Running;
            return ServiceResult::Ok;
        }
        ServiceResult stop() override
        {
            std::lock_guard l(m_.m_);
            m_.calls_.push_back("stop");
            if (!m_.installed_)
                return ServiceResult::NotInstalled;
            if (m_.refuse_)
                return ServiceResult::Failed;
            if (m_.state_ == ServiceState::Stopped)
                return ServiceResult::NotActive;
            m_.state_ = ServiceState::Stopped;
            return ServiceResult::Ok;
        }
        ServiceResult pause() override { return ServiceResult::Failed; }
        ServiceResult resume() override { return ServiceResult::Failed; }
        ServiceState state() override
        {
            std::lock_guard l(m_.m_);
            m_.calls_.push_back("state");
            return m_.state_;
        }
        std::string lastError() const override { return {}; }

    private:
        FakeServiceManager& m_;
    };

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool installed_ = true;
    bool refuse_ = false;
    bool unreachable_ = false;
    bool endsAtOnce_ = false;
    bool held_ = false;
    bool waiting_ = false;
    ServiceState state_ = ServiceState::Stopped;
    int openings_ = 0;
    std::vector<std::string> calls_;
};

} // namespace tavrix::test
