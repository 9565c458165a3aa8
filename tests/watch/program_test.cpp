// The quirnwatch program: by hand it explains itself, as a service on a
// store without the key it prepares the key and stops.
#include "platform/registry.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace tavrix::test {
namespace {

// The exit status of quirnwatch with these arguments, its output in `out`.
int runQuirnwatch(const std::vector<std::string>& args, const std::string& out, const std::string& store)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TAVRIX_REGISTRY=", 0) != 0 && std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("TAVRIX_REGISTRY=" + store);
    env.push_back("XDG_RUNTIME_DIR=" + std::filesystem::path(store).parent_path().string());
    return runProgram(binDir() + "/quirnwatch", {args, env, out, {}});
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
