/*
 * Runs the quirn reg command and CliHost inside the test's own process. In SetUp, each RegCommand
 * test points TAVRIX_REGISTRY at a SQLite file in its own temporary folder, so every runQuirn call
 * in one test shares one store and sees what earlier calls wrote. The tests check the exit
 * statuses (0 done; 1 for a missing value or an unusable store; 2 for bad arguments), the exact
 * text a query prints, which dword texts are accepted, and that Windows-1252 text round-trips.
 * They also check that damaged, non-file and write-protected stores are reported and left as they
 * were.
 */
#include "cli_host/cli_host.h"
#include "cli/quirn.h"

#include "damaged_stores.h"
#include "platform/registry.h"
#include "temp_dir.h"
#include "unprivileged.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <sstream>

using tavrix::cli::runQuirn;

namespace {

// The exit status of runQuirn, together with everything it wrote to its output and error streams.
struct CmdResult {
    int status;
    std::string out, err;
};

class RegCommand : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    // Overwrite is 1, so each test replaces the path the previous test left in the process
    // environment. The file need not exist beforehand: the first reg set in SetQueryDelete
    // succeeds on it.
    void SetUp() override { setenv("TAVRIX_REGISTRY", dir.file("r.sqlite3").c_str(), 1); }
    // String streams stand in for stdout and stderr, so a test can compare what was printed as
    // whole strings.
    CmdResult quirn(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        int status = runQuirn(args, out, err);
        return {status, out.str(), err.str()};
    }
};

TEST_F(RegCommand, SetQueryDelete)
{
    // A key may start with a bare backslash or with HKLM. Both reach the same key under
    // HKEY_LOCAL_MACHINE, as the query below shows.
    EXPECT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX", "xInit", "dword", "1"}).status, 0);
    EXPECT_EQ(quirn({"reg", "set", "HKLM\\SOFTWARE\\TAVRIX", "gSerNr", "text", "A 12"}).status, 0);
    EXPECT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\ONLINE", "REQ_COMPORT", "text", "COM3"}).status, 0);

    auto all = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX"});
    EXPECT_EQ(all.status, 0);
    // Here the values print in the order they were set, each field four spaces in, with the dword
    // in hex. A subkey is listed by its full name after a blank line, without its values:
    // REQ_COMPORT does not appear.
    EXPECT_EQ(all.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\n"
              "    xInit    REG_DWORD    0x1\n"
              "    gSerNr    REG_SZ    A 12\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\\ONLINE\n");

    // Value names match without regard to case: 'xinit' finds xInit, and the output shows the
    // stored spelling.
    auto one = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX", "xinit"});
    EXPECT_EQ(one.out, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\n    xInit    REG_DWORD    0x1\n");

    EXPECT_EQ(quirn({"reg", "delete", "\\SOFTWARE\\TAVRIX", "xInit"}).status, 0);
    auto gone = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX", "xInit"});
    // A missing value gives status 1 and the REG-style error text on err, with nothing on out.
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    // Deleting with no value name removes the key together with its subkeys, so ONLINE can no
    // longer be queried afterwards.
    EXPECT_EQ(quirn({"reg", "delete", "\\SOFTWARE\\TAVRIX"}).status, 0);
    EXPECT_EQ(quirn({"reg", "query", "\\SOFTWARE\\TAVRIX\\ONLINE"}).status, 1);
}

// The store keeps texts as Windows-1252, as Quirnwatch writes its messages
// and reads its requests: `reg set` stores typed UTF-8 in that code page and
// `reg query` shows it as UTF-8 again; what the code page cannot hold is
// refused rather than stored as question marks.
TEST_F(RegCommand, TextsAreWindows1252InTheStoreAndUtf8OnTheTerminal)
{
    const std::string key = "\\SOFTWARE\\TAVRIX\\ONLINE";
    ASSERT_EQ(quirn({"reg", "set", key, "REQ_LOGFILEPATH", "text", "/home/jürgen/Meßwerte €"}).status, 0);
    {
        // This opens the SQLite file directly, without quirn, to see the bytes actually stored.
        // The block ends the registry's lifetime before quirn runs again.
        auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
        ASSERT_TRUE(reg);
        auto k = reg->openKey("SOFTWARE\\TAVRIX\\ONLINE", tavrix::platform::Registry::Open::Existing);
        ASSERT_TRUE(k);
        auto v = k->readValue("REQ_LOGFILEPATH");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->text, "/home/j\xFCrgen/Me\xDFwerte \x80");
    }
    EXPECT_EQ(quirn({"reg", "query", key, "REQ_LOGFILEPATH"}).out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVRIX\\ONLINE\n    REQ_LOGFILEPATH    REG_SZ    /home/jürgen/Meßwerte €\n");

    // Two characters Windows-1252 has no byte for. The set must fail with 2, and the later query
    // must show no '?', so nothing lossy was written.
    auto refused = quirn({"reg", "set", key, "REQ_LOGFILEPATH", "text", "/tmp/\u65E5\u672C"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("cannot hold"), std::string::npos) << refused.err;
    EXPECT_EQ(quirn({"reg", "query", key, "REQ_LOGFILEPATH"}).out.find("?"), std::string::npos);
}

TEST_F(RegCommand, BadArgumentsExitWithTwo)
{
    // Each entry is a full argument list that must be refused as a usage error: a missing
    // subcommand, a missing key, an unknown type, a dword out of range or with trailing junk, or
    // an unknown command.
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
    // The largest dword in hex is accepted. So the refusal of 4294967296 above is about range, not
    // form.
    EXPECT_EQ(quirn({"reg", "set", "\\K", "n", "dword", "0xFFFFFFFF"}).status, 0);
}

// Decimal digits, or 0x and hexadecimal digits, within 32 bits; nothing else.
TEST_F(RegCommand, DwordForms)
{
    // stored holds the number the query must then show; an empty stored means the set must refuse
    // the text.
    struct Case {
        const char* text;
        std::optional<std::uint32_t> stored;
    };
    // Leading zeros are fine in both forms: '012' stores 12, and '0x00000000ff', with ten hex
    // digits, stores 255 because the value fits. Whitespace, signs, an empty hex part, exponents,
    // other prefixes and non-ASCII digits are all refused.
    const Case cases[] = {
        {"0", 0u}, {"12", 12u}, {"012", 12u}, {"4294967295", 0xFFFFFFFFu}, {"0x0", 0u}, {"0xff", 255u},
        {"0XFF", 255u}, {"0x00000000ff", 255u}, {"0xFFFFFFFF", 0xFFFFFFFFu},
        {" 12", {}}, {"12 ", {}}, {"\t12", {}}, {"", {}}, {"0x", {}}, {"-1", {}}, {"+1", {}}, {"4294967296", {}},
        {"0x100000000", {}}, {"99999999999999999999999", {}}, {"12abc", {}}, {"0x1g", {}}, {"1e3", {}},
        {"0b101", {}}, {"x12", {}}, {"١٢", {}},
    };
    for (const auto& c : cases) {
        // The delete comes first so that a value left by an earlier case cannot make a refused
        // case look stored. Its status is ignored, since the value is often absent.
        quirn({"reg", "delete", "\\K", "n"});
        const auto r = quirn({"reg", "set", "\\K", "n", "dword", c.text});
        const auto back = quirn({"reg", "query", "\\K", "n"});
        if (c.stored) {
            EXPECT_EQ(r.status, 0) << "'" << c.text << "' " << r.err;
            char expected[64];
            // Builds the expected line in lower-case hex. For example, 255 gives '    n
            // REG_DWORD    0xff'.
            std::snprintf(expected, sizeof expected, "    n    REG_DWORD    0x%x\n", *c.stored);
            EXPECT_NE(back.out.find(expected), std::string::npos) << "'" << c.text << "' " << back.out;
        } else {
            EXPECT_EQ(r.status, 2) << "'" << c.text << "'";
            EXPECT_EQ(r.err, "quirn reg set: '" + std::string(c.text)
                                 + "' is no dword: write 0 to 4294967295 in decimal digits, or 0x0 to 0xFFFFFFFF\n");
            // Status 1 from the query proves that a refused text left no value behind.
            EXPECT_EQ(back.status, 1) << "'" << c.text << "' was stored";
        }
    }
}

TEST_F(RegCommand, DamagedStoreIsNamedAndLeftAlone)
{
    // Each damaged store becomes the registry in turn. Query, set and delete must all fail with 1
    // and the same damaged-store message, and the file's bytes must match those read before.
    for (const auto& damaged : tavrix::test::makeDamagedStores(dir.path())) {
        setenv("TAVRIX_REGISTRY", damaged.file.c_str(), 1);
        const std::string before = tavrix::test::readFile(damaged.file);
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"reg", "query", "\\SOFTWARE\\TAVRIX"},
                 {"reg", "set", "\\SOFTWARE\\TAVRIX\\Ports", "COM3", "text", "/dev/ttyUSB0"},
                 {"reg", "delete", "\\SOFTWARE\\TAVRIX\\Ports"}}) {
            const auto r = quirn(args);
            EXPECT_EQ(r.status, 1) << damaged.label << ", " << args[1];
            EXPECT_EQ(r.err, "ERROR: " + tavrix::platform::damagedStoreText(damaged.file.string()) + "\n");
        }
        EXPECT_TRUE(tavrix::test::readFile(damaged.file) == before) << damaged.label << ": the file was changed";
    }
}

// A path that is no file is named as a damaged store too, not "cannot be opened".
TEST_F(RegCommand, AStoreThatIsNoFileIsNamedAsDamaged)
{
    // Each path that is not a regular file must give the same damaged-store message as a corrupt
    // file.
    for (const auto& odd : tavrix::test::makeNonFileStores(dir.path() / "odd")) {
        setenv("TAVRIX_REGISTRY", odd.file.c_str(), 1);
        const auto r = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX"});
        EXPECT_EQ(r.status, 1) << odd.label;
        EXPECT_EQ(r.err, "ERROR: " + tavrix::platform::damagedStoreText(odd.file.string()) + "\n") << odd.label;
    }
}

// A store that may not be written is read; a change is refused with its reason.
TEST_F(RegCommand, WriteProtectedStoreIsReadButNotChanged)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\Ports", "COM3", "text", "/dev/ttyUSB0"}).status, 0);
    const std::string file = dir.file("r.sqlite3");
    // The file becomes read-only for all. The folder is writable only by its owner, while others
    // may still list and enter it, so the store stays readable.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The checks run in the lambda and report through its return value, since that comes back as
    // runUnprivileged's status: 10, 11 or 12 name the failing step, and 0 means all passed.
    const int status = tavrix::test::runUnprivileged([&] {
        const auto query = quirn({"reg", "query", "\\SOFTWARE\\TAVRIX\\Ports", "COM3"});
        if (query.status != 0 || query.out.find("COM3    REG_SZ    /dev/ttyUSB0") == std::string::npos)
            return 10;
        const auto set = quirn({"reg", "set", "\\SOFTWARE\\TAVRIX\\Ports", "COM3", "text", "/dev/ttyS0"});
        if (set.status != 1 || set.err != "ERROR: the settings store " + file
                                              + " cannot be written (the file or its folder is write-protected); "
                                                "nothing was changed.\n")
            return 11;
        if (quirn({"reg", "delete", "\\SOFTWARE\\TAVRIX\\Ports", "COM3"}).status != 1)
            return 12;
        return 0;
    });
    // Owner write is restored before the skip and the final checks, whatever the lambda returned.
    // The query after it proves that the refused set and delete left the old value in place.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    if (status == tavrix::test::kCannotDropRoot)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(status, 0);
    EXPECT_NE(quirn({"reg", "query", "\\SOFTWARE\\TAVRIX\\Ports", "COM3"}).out.find("/dev/ttyUSB0"), std::string::npos);
}

// CliHost answers a box by itself: a RetryCancel box gets Retry. Newline and tab are written as \n
// and \t, so each message, status and note takes exactly one line, led by its title, 'status:' or
// 'note:'.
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
