// Starting programs with CreateProcess: the argument vector arrives as it
// was given, blanks, quotes and backslashes included, with no command
// interpreter in between. Also the named mutex, the version record and
// replacing files on Windows.
#include "platform/files.h"
#include "platform/single_instance.h"
#include "platform/system.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tavrix;

namespace {

// Splits at '\n' with getline, which drops the delimiter and makes no entry after a final newline:
// "\nx\n\n" gives {"", "x", ""}.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(StartProcess, ArgumentsArriveAsGivenThroughAPathWithABlank)
{
    test::TempDir dir;
    // The output file's name holds a blank, so argv[1] tests quoting of a path as well.
    const std::string out = dir.file("args out.txt");
    struct Case { const char* label; std::vector<std::string> args; };
    const std::vector<Case> cases = {
        {"plain", {"one", "two"}},
        {"blanks", {"with blank", " lead", "trail "}},
        {"quotes", {"say \"hi\"", "\"", "a\"b"}},
        {"backslashes", {"C:\\dir\\", "a\\\\b", "end\\\"quote", "\\\\server\\share\\"}},
        {"empty", {"", "x", ""}},
        {"interpreter characters", {"a&b", "|", "%PATH%", "^", "<in", ">out"}},
    };
    for (const auto& c : cases) {
        // The helper program writes each argument after argv[1] to out, one per line.
        std::vector<std::string> argv = {TAVRIX_PRINT_ARGS, out};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto status = platform::runProcess(argv);
        ASSERT_TRUE(status) << c.label;
        // The helper's exit status is expected to equal argv.size(), its argument count including
        // itself: 4 for the plain case.
        EXPECT_EQ(*status, static_cast<int>(argv.size())) << c.label;
        EXPECT_EQ(lines(test::readFile(out)), c.args) << c.label;
    }
}

TEST(StartProcess, AMissingProgramIsReportedNotRunThroughAShell)
{
    // A program that cannot be found gives an empty result, and an empty argument vector starts
    // nothing.
    EXPECT_FALSE(platform::runProcess({"no-such-program-anywhere.exe", "x"}));
    EXPECT_FALSE(platform::startProcess({}));
}

TEST(NamedMutexWindows, TheSecondCreateIsToldItExistsAndTheNameIsFreeAgainAfterwards)
{
    platform::NamedMutex::Result r{};
    auto first = platform::NamedMutex::create("TavrixToolbox_Mutex_test", r);
    ASSERT_TRUE(first);
    EXPECT_EQ(r, platform::NamedMutex::Result::Created);
    auto second = platform::NamedMutex::create("TavrixToolbox_Mutex_test", r);
    EXPECT_FALSE(second);
    EXPECT_EQ(r, platform::NamedMutex::Result::AlreadyExists);
    // Releasing the first holder frees the name, so the third create succeeds again.
    first.reset();
    auto third = platform::NamedMutex::create("TavrixToolbox_Mutex_test", r);
    EXPECT_TRUE(third);
    EXPECT_EQ(r, platform::NamedMutex::Result::Created);
    // Backslashes are replaced by '_' and the name is prefixed with "Local\\": "a\\b" gives
    // "Local\\a_b".
    EXPECT_EQ(platform::NamedMutex::lockFileFor("a\\b"), "Local\\a_b");
}

TEST(OsVersionWindows, TheVersionRecordIsTheNtFamily)
{
    const auto v = platform::queryOsVersion();
    EXPECT_EQ(v.platformId, 2u);   // VER_PLATFORM_WIN32_NT
    EXPECT_GE(v.major, 5u);
    EXPECT_GT(v.build, 0u);
    EXPECT_EQ(v.systemName, "Windows");
}

TEST(FilesWindows, ReplacesAnExistingFileWholeAndLeavesNoTemporary)
{
    test::TempDir dir;
    const auto target = dir.path() / "Quirn.txt";
    ASSERT_TRUE(platform::replaceFile(target, "old\r\n"));
    ASSERT_TRUE(platform::replaceFile(target, "new\r\nline\r\n"));
    EXPECT_EQ(test::readFile(target), "new\r\nline\r\n");
    int entries = 0;
    // Exactly one entry afterwards means the replacement left no temporary file beside the target.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // A folder as the target fails with EISDIR in the result's error; a missing parent folder also
    // fails.
    EXPECT_EQ(platform::replaceFile(dir.path(), "x").error, EISDIR);
    EXPECT_FALSE(platform::replaceFile(dir.path() / "missing" / "f.txt", "x"));
}

} // namespace
