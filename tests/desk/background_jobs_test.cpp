// The History window's background thread: jobs in order, a newer chart
// request replacing one still waiting, answers on the GUI thread, and an
// end that waits for the running job but delivers nothing more.
#include "desk_history/background_jobs.h"
#include "qt_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::test {
namespace {

using desk_history::BackgroundJobs;

// Upper limit in milliseconds for waiting on the worker; QTRY keeps handling events while it
// waits.
constexpr int kWaitMs = 20000;

TEST(BackgroundJobs, ANewerTaggedJobReplacesTheOneStillWaiting)
{
    qtApp();
    BackgroundJobs jobs;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> delivered;
    std::vector<std::thread::id> deliveredOn;
    // Posts one job: `work` runs on the background thread, while the answer callback records the
    // answer and the thread it ran on. Jobs with tag 1 are the ones a newer job of the same tag
    // can replace.
    auto post = [&](const std::string& name, int tag, std::function<void()> before = {}) {
        jobs.post<std::string>(
            [name, before] {
                if (before)
                    before();
                return name;
            },
            [&](std::string answer) {
                delivered.push_back(answer);
                deliveredOn.push_back(std::this_thread::get_id());
            },
            tag);
    };
    // The blocker holds the only worker until `release` is set, so the five jobs after it are all
    // still waiting.
    post("blocker", 0, [released] { released.wait(); });
    post("chart 1", 1);
    post("import 1", 0);
    post("chart 2", 1);
    post("import 2", 0);
    post("chart 3", 1);
    EXPECT_TRUE(jobs.busy());
    release.set_value();
    QTRY_VERIFY_WITH_TIMEOUT(!jobs.busy(), kWaitMs);
    // Untagged jobs all run in their order; of the waiting tag 1 jobs only the newest, "chart 3",
    // survives.
    EXPECT_EQ(delivered, (std::vector<std::string>{"blocker", "import 1", "import 2", "chart 3"}));
    // Every answer arrived on the test's own (GUI) thread.
    for (const auto& id : deliveredOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(BackgroundJobs, TheEndWaitsForTheRunningJobAndDeliversNothingMore)
{
    qtApp();
    std::atomic<bool> finished = false;
    int answers = 0;
    {
        // The inner scope makes the destructor run at its closing brace, while the first job is
        // still sleeping.
        BackgroundJobs jobs;
        std::promise<void> started;
        auto running = started.get_future();
        jobs.post<int>(
            [&started, &finished] {
                started.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
                return 1;
            },
            [&answers](int) { ++answers; });
        jobs.post<int>([] { return 2; }, [&answers](int) { ++answers; });
        // Waiting for `started` ensures the destructor meets a running job, not one still queued.
        running.wait();
    }
    // The destructor waited for the running job to end.
    EXPECT_TRUE(finished);
    // Handles any answers already posted; neither the running job's answer nor the queued job's
    // gets delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

} // namespace
} // namespace tavrix::test
