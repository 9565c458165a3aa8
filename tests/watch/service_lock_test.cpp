// The service's lock is never held across a wait or a store write: the
// state answers while the start-up waits and while a pass writes the store
// (the store may keep a writer waiting for seconds).
#include "watch_fixture.h"

#include <condition_variable>
#include <future>
#include <thread>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;

// A clock whose sleeps wait at a gate while it is closed.
class GatedClock final : public platform::Clock {
public:
    explicit GatedClock(platform::Clock& inner) : inner_(inner) {}
    TimePoint now() const override { return inner_.now(); }
    WallTime wallNow() const override { return inner_.wallNow(); }
    // Counts itself as waiting and notifies, so `untilWaiting` wakes, then blocks while the gate
    // is closed. The inner sleep runs after the lock is released, so `open`, `close` and
    // `untilWaiting` are never held up by a real sleep.
    void sleep(Duration d) override
    {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !closed_; });
            --waiting_;
        }
        inner_.sleep(d);
    }
    // No notify is needed: closing only makes later sleeps wait, and nobody is waiting for the
    // gate to close.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }
    // True once at least one sleep is parked at the gate; false if none arrives within `limit`.
    bool untilWaiting(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
    }

private:
    platform::Clock& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int waiting_ = 0;
};

// A store whose writes of one value wait while it is held.
class HoldingRegistry final : public platform::Registry {
public:
    explicit HoldingRegistry(platform::Registry& inner) : inner_(inner) {}

    // Each opened key is wrapped so its text writes pass through `pass`. A failed open stays null.
    std::unique_ptr<platform::RegistryKey> openKey(std::string_view path, Open mode) override
    {
        auto key = inner_.openKey(path, mode);
        return key ? std::make_unique<Key>(*this, std::move(key)) : nullptr;
    }
    bool keyExists(std::string_view path) override { return inner_.keyExists(path); }
    bool deleteKey(std::string_view path) override { return inner_.deleteKey(path); }

    // Only `writeText` of exactly this value name waits; `writeDword` and other names go straight
    // through.
    void hold(std::string name)
    {
        std::lock_guard lock(mutex_);
        held_ = std::move(name);
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    // True once a writer of the held name is parked in `pass`; it does not wait for the hold to
    // take effect.
    bool untilHeld(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
    }

private:
    struct Key final : platform::RegistryKey {
        Key(HoldingRegistry& holder, std::unique_ptr<platform::RegistryKey> key)
            : owner(holder), inner(std::move(key)) {}
        const std::string& path() const override { return inner->path(); }
        platform::ReadResult<std::string> readText(std::string_view name) override { return inner->readText(name); }
        platform::ReadResult<std::uint32_t> readDword(std::string_view name) override
        {
            return inner->readDword(name);
        }
        std::optional<platform::ValueInfo> readValue(std::string_view name) override
        {
            return inner->readValue(name);
        }
        bool writeText(std::string_view name, std::string_view value) override
        {
            owner.pass(name);
            return inner->writeText(name, value);
        }
        bool writeDword(std::string_view name, std::uint32_t value) override { return inner->writeDword(name, value); }
        bool deleteValue(std::string_view name) override { return inner->deleteValue(name); }
        std::optional<std::vector<platform::ValueInfo>> values() override { return inner->values(); }
        std::optional<std::vector<std::string>> subKeyNames() override { return inner->subKeyNames(); }
        HoldingRegistry& owner;
        std::unique_ptr<platform::RegistryKey> inner;
    };
    void pass(std::string_view name)
    {
        std::unique_lock lock(mutex_);
        // An empty `held_` means nothing is held, so every write passes at once.
        if (held_.empty() || name != held_)
            return;
        ++waiting_;
        changed_.notify_all();
        // Waits until `release` clears the name, which also wakes every held writer.
        changed_.wait(lock, [this] { return held_.empty(); });
        --waiting_;
    }

    platform::Registry& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    int waiting_ = 0;
};

// Asks for the service's state on another thread. The caller sees within
// two seconds whether it answered, and lets the waiting service go on
// before the answer is dropped.
std::future<std::string> askState(watch::QuirnService& service)
{
    // The future returned by `std::async` blocks in its destructor until the task ends. Each test
    // therefore lets the service go on before `answer` goes out of scope, or the test would hang
    // on a state call that never returns.
    return std::async(std::launch::async, [&service] {
        (void)service.status();
        return service.values().RES_SERVICE_MESSAGE;
    });
}

bool answeredAtOnce(const std::future<std::string>& answer)
{
    return answer.wait_for(2s) == std::future_status::ready;
}

TEST_F(WatchTest, TheStateAnswersWhileTheStartUpWaits)
{
    GatedClock gated(clock);
    // Closed before `ServiceMain` runs, so the start-up's first sleep parks at the gate.
    gated.close();
    requests("3", "1", logPath(), "0");
    service = std::make_unique<watch::QuirnService>(watch::ServiceContext{*registry, ports, gated, events, {}, true});
    // `ServiceMain` runs on its own thread because it blocks in the gated sleep.
    std::thread starter([this] { service->ServiceMain(); });
    const bool waiting = gated.untilWaiting(10s);   // the start-up's two seconds
    auto answer = askState(*service);
    const bool answered = answeredAtOnce(answer);
    // Opened before `join`; otherwise the starter thread would never end and `join` would hang.
    gated.open();
    starter.join();
    // Checked only after `join`, so a failed ASSERT cannot leave a joinable thread, which would
    // end the program when it is destroyed.
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(answered) << "the state waited for the start-up's wait";
    EXPECT_EQ(service->status().state, platform::ServiceState::Running);
    service->ServiceCtrlHandler(watch::Control::Stop);
}

TEST_F(WatchTest, TheStateAnswersWhileAPassWritesTheStore)
{
    HoldingRegistry holding(*registry);
    requests("3", "1", logPath(), "0");
    service = std::make_unique<watch::QuirnService>(watch::ServiceContext{holding, ports, clock, events, {}, true});
    // Runs on this thread with the fixture's clock and returns once the service is up. The hold is
    // set only afterwards, so the start-up's own writes pass freely.
    service->ServiceMain();
    holding.hold("RES_SERVICE_TIMESTAMP");
    const bool held = holding.untilHeld(10s);   // the worker's heartbeat waits for the store
    auto answer = askState(*service);
    const bool answered = answeredAtOnce(answer);
    // Released before the checks, so the worker's heartbeat write completes whatever the outcome.
    holding.release();
    EXPECT_TRUE(held);
    EXPECT_TRUE(answered) << "the state waited for a store write";
    service->ServiceCtrlHandler(watch::Control::Stop);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service ist beendet !");
}

} // namespace
} // namespace tavrix::test
