// Quirndesk's start with a damaged settings store: one "Error" box that names
// the file and what to do, then the program ends without a window.
#include "desk_app/desk_app.h"
#include "platform/scripted_host.h"

#include "damaged_stores.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The test's own environment, which is copied into the child's environment below.
extern char** environ;

namespace {

using namespace tavrix;
namespace fs = std::filesystem;

// Each damaged store and each non-file path must give result 1 and exactly one Error box whose
// text is damagedStoreText for that file; a fresh file in either access mode gives nullopt and no
// events.
TEST(StoreAtStart, DamagedStoreShowsItsBoxAndEnds)
{
    test::TempDir dir;
    auto stores = test::makeDamagedStores(dir.path());
    for (auto& odd : test::makeNonFileStores(dir.path() / "odd"))
        stores.push_back(std::move(odd));
    for (const auto& damaged : stores) {
        platform::ScriptedHost host;
        // Opened with the default access, as the program does at start.
        const auto store = platform::openSqliteStore(damaged.file.string());
        EXPECT_EQ(desk_app::checkSettingsStore(host, store), 1) << damaged.label;
        ASSERT_EQ(host.boxes().size(), 1u) << damaged.label;
        EXPECT_EQ(host.boxes()[0].caption, "Error");
        EXPECT_EQ(host.boxes()[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(host.boxes()[0].text, platform::damagedStoreText(damaged.file.string()));
    }
    for (auto access : {platform::StoreAccess::ReadWrite, platform::StoreAccess::ReadOnly}) {
        platform::ScriptedHost host;
        const auto store = platform::openSqliteStore(dir.file("fresh.sqlite3"), access);
        // nullopt means the store passed the check and the start goes on.
        EXPECT_EQ(desk_app::checkSettingsStore(host, store), std::nullopt);
        EXPECT_TRUE(host.events().empty());
    }
}

// The program's own start-up, run by the probe, which answers the box and
// keeps its picture.
TEST(StoreAtStart, QuirndeskEndsWithOneOnADamagedStore)
{
    test::TempDir dir;
    const auto stores = test::makeDamagedStores(dir.path());
    const std::string program = (fs::path(test::binDir()).parent_path() / "tests" / "quirndesk-probe").string();
    std::vector<std::string> env;
    // The child's environment is the test's own, minus every TAVRIX_ variable and the two
    // variables replaced below, so settings from the caller cannot reach the program.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("TAVRIX_") && !entry.starts_with("XDG_RUNTIME_DIR=")
            && !entry.starts_with("QT_QPA_PLATFORM="))
            env.push_back(entry);
    }
    // The settings-file override, pointing at the first damaged store.
    env.push_back("TAVRIX_REGISTRY=" + stores[0].file.string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir.path() / "run").string());   // a single-instance lock of its own
    // Offscreen, so no display is needed to draw and capture the box.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // envp points into the strings held by env, so env must not change until posix_spawn has run.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    std::string option = "--screenshots";
    std::string shotsDir = (dir.path() / "shots").string();
    // posix_spawn needs mutable char pointers, which these local strings provide.
    char* argv[] = {arg0.data(), option.data(), shotsDir.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0) << program;
    // A program that went on would wait for a user; give it up after a minute.
    int status = 0;
    // Polls up to 600 times, 100 ms apart, which is about 60 seconds in all.
    for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still running after that: kill it, reap it so no zombie is left, then fail.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "quirndesk did not end";
    }
    // It must end by itself (not by a signal) with status 1.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(dir.path() / "shots"))
        shots.push_back(e.path().filename().string());
    // Exactly one picture, the start-up error box, so no main window was drawn.
    EXPECT_EQ(shots, std::vector<std::string>{"box-start-01-error.png"});
}

} // namespace
