#include "cli/cli_host.h"
#include "cli/quirn.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using tavrix::cli::runQuirn;

namespace {

struct CmdResult {
    int status;
    std::string out, err;
};

class RegCommand : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    void SetUp() override { setenv("TAVRIX_REGISTRY", dir.file("r.sqlite3").c_str(), 1); }
    CmdResult quirn(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        int status = runQuirn(args, out, err);
        return {status, out.str(), err.str()};
    }
};

TEST_F(RegCommand, SetQueryDelete)
{
    EXPECT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX", "xInit", "dword", "1"}).status, 0);
    EXPECT_EQ(quirn({"reg", "set", "HKLM\\SOFTWARE\\TAVRIX", "gSerNr", "text", "A 12"}).status, 0);
    EXPECT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\ONLINE", "REQ_COMPORT", "text", "COM3"}).status, 0);

    auto all = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\n"
              "    xInit    REG_DWORD    0x1\n"
              "    gSerNr    REG_SZ    A 12\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\\ONLINE\n");

    auto one = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX", "xinit"});
    EXPECT_EQ(one.out, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\n    xInit    REG_DWORD    0x1\n");

    EXPECT_EQ(quirn({"reg", "delete", "\\SOFTWARE\\TAVRIX", "xInit"}).status, 0);
    auto gone = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX", "xInit"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    EXPECT_EQ(quirn({"reg", "delete", "\\SOFTWARE\\TAVRIX"}).status, 0);
    EXPECT_EQ(quirn({"reg", "query", "\\SOFTWARE\\TAVRIX\\ONLINE"}).status, 1);
}

TEST_F(RegCommand, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"reg"},
        {"reg", "query"},
        {"reg", "set", "\\K", "n", "qword", "1"},
        {"reg", "set", "\\K", "n", "dword", "-1"},
        {"reg", "set", "\\K", "n", "dword", "4294967296"},
        {"reg", "set", "\\K", "n", "dword", "12abc"},
        {"frobnicate"},
    };
    for (const auto& args : cases)
        EXPECT_EQ(quirn(args).status, 2) << args.back();
    EXPECT_EQ(quirn({"reg", "set", "\\K", "n", "dword", "0xFFFFFFFF"}).status, 0);
}

TEST(CliHost, BoxesAndStatusOnOneLineEach)
{
    std::ostringstream err;
    tavrix::cli::CliHost host(err);
    auto answer = host.message("Error", "There were read\n\t12 Bytes", tavrix::platform::MsgIcon::Error,
                               tavrix::platform::MsgButtons::RetryCancel);
    host.setStatus("Reading data ...");
    host.note("copied");
    EXPECT_EQ(answer, tavrix::platform::MsgAnswer::Retry);
    EXPECT_EQ(err.str(), "Error: There were read\\n\\t12 Bytes\nstatus: Reading data ...\nnote: copied\n");
}

} // namespace
