// The quirnwatch program: by hand it explains itself, as a service on a
// store without the key it prepares the key and stops.
#include "platform/registry.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrix::test {
namespace {

// The exit status of quirnwatch with these arguments, its output in `out`.
int runQuirnwatch(std::vector<std::string> args, const std::string& out, const std::string& store)
{
    const std::string program = binDir() + "/quirnwatch";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TAVRIX_REGISTRY=", 0) != 0 && std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            envText.emplace_back(*e);
    envText.push_back("TAVRIX_REGISTRY=" + store);
    envText.push_back("XDG_RUNTIME_DIR=" + std::filesystem::path(store).parent_path().string());
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(Quirnwatch, StartedByHandSaysHowToRunItAndEndsWithZero)
{
    TempDir dir;
    EXPECT_EQ(runQuirnwatch({}, dir.file("out"), dir.file("store.sqlite3")), 0);
    const std::string out = readFile(dir.file("out"));
    EXPECT_NE(out.find("quirn service install"), std::string::npos) << out;
    EXPECT_NE(out.find("quirn service start"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("store.sqlite3")));
}

TEST(Quirnwatch, FirstServiceStartPreparesTheKeyAndStops)
{
    TempDir dir;
    EXPECT_EQ(runQuirnwatch({"--service"}, dir.file("out"), dir.file("store.sqlite3")), 0);
    auto reg = platform::openSqliteRegistry(dir.file("store.sqlite3"));
    ASSERT_TRUE(reg);
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", platform::Registry::Open::Existing);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readText("RES_SERVICE_MESSAGE").value,
              "Stop wegen fehlender Eintr\xe4ge in REQ_XXX in Registry !");
    EXPECT_EQ(key->readText("RES_COUNTER").value, "0");
    EXPECT_EQ(key->readText("REQ_COMNUM").value, "");
}

} // namespace
} // namespace tavrix::test
