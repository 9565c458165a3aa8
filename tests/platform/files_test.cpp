// Whole-file writes: through an exclusive temporary, checked to the close,
// renamed over the target; never through a link; the cause of a failure; a
// batch of them with one sync per folder.
#include "platform/files.h"

#include "file_faults.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using Step = FailingFileCalls::Step;

// `outside` is a second folder, used for link targets and for a second folder in a batch.
class Files : public ::testing::Test {
protected:
    TempDir dir;
    TempDir outside;
    fs::path at(const std::string& name) const { return dir.path() / name; }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.path()))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(Files, ReplacesTheWholeFileAndLeavesNoTemporary)
{
    // The earlier text is longer, so reading back "new" shows the file was truncated and not just
    // overwritten at its start.
    writeFile(at("a.txt"), "an earlier, longer text");
    EXPECT_TRUE(platform::replaceFile(at("a.txt"), "new"));
    EXPECT_EQ(readFile(at("a.txt")), "new");
    // No temporary or other file remains beside the target.
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});
}

TEST_F(Files, AFailureAtAnyStepKeepsTheEarlierFileAndNamesTheCause)
{
    // Large enough for several writes.
    const std::string bytes(3 * platform::FileReplacement::kFlushSize + 5, 'x');
    // The bytes go in 1000-byte pieces, and the commit decides whether the new content replaces
    // the old.
    auto write = [&] {
        platform::FileReplacement file(at("a.txt"));
        EXPECT_TRUE(file.created());
        for (std::size_t i = 0; i < bytes.size(); i += 1000)
            file.write(std::string_view(bytes).substr(i, 1000));
        return file.commit();
    };
    // A clean run first counts the write calls this content takes, so that the "last write" case
    // can fail the final one.
    int writes = 0;
    {
        CountingFileCalls counting;
        ASSERT_TRUE(write());
        writes = counting.writes;
    }
    ASSERT_GE(writes, 3);
    struct Case {
        const char* label;
        Step step;
        int at;
    };
    const Case cases[] = {
        {"first write", Step::Write, 1}, {"last write", Step::Write, writes}, {"sync", Step::Sync, 1},
        {"close", Step::Close, 1},
    };
    // Each case fails the chosen call with ENOSPC, and the earlier content must survive with no
    // temporary left behind.
    for (const auto& c : cases) {
        writeFile(at("a.txt"), "earlier");
        platform::FileResult result;
        {
            FailingFileCalls full(c.step, c.at);
            result = write();
        }
        EXPECT_FALSE(result) << c.label;
        EXPECT_EQ(result.error, ENOSPC) << c.label;
        EXPECT_EQ(result.message(), "No space left on device") << c.label;
        EXPECT_EQ(readFile(at("a.txt")), "earlier") << c.label;
        EXPECT_EQ(names(), std::vector<std::string>{"a.txt"}) << c.label;
    }
}

TEST_F(Files, ALinkAtTheNameIsReplacedAndItsTargetLeftAlone)
{
    writeFile(outside.path() / "precious", "precious");
    fs::create_symlink(outside.path() / "precious", at("a.txt"));
    EXPECT_TRUE(platform::replaceFile(at("a.txt"), "new"));
    // The link itself is replaced by a regular file, and the file it pointed to keeps its content.
    EXPECT_FALSE(fs::is_symlink(at("a.txt")));
    EXPECT_EQ(readFile(at("a.txt")), "new");
    EXPECT_EQ(readFile(outside.path() / "precious"), "precious");
}

TEST_F(Files, NamesThatAreTakenAreNeverOpened)
{
    // A link where a fixed temporary name would be, to a file and to nowhere.
    writeFile(outside.path() / "precious", "precious");
    fs::create_symlink(outside.path() / "precious", at("a.txt.part"));
    fs::create_symlink(outside.path() / "new", at("b.txt.part"));
    EXPECT_TRUE(platform::replaceFile(at("a.txt"), "new"));
    EXPECT_TRUE(platform::replaceFile(at("b.txt"), "new"));
    EXPECT_TRUE(platform::copyFile(at("a.txt"), at("c.txt")));
    EXPECT_EQ(readFile(outside.path() / "precious"), "precious");
    // The dangling link was not followed, so nothing was created at its target.
    EXPECT_FALSE(fs::exists(outside.path() / "new"));
    EXPECT_EQ(readFile(at("c.txt")), "new");
    // Links sitting at the ".part" names stay as they are, and the replacements still succeed
    // under other temporary names.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "a.txt.part", "b.txt", "b.txt.part", "c.txt"}));
}

TEST_F(Files, AFolderInTheWayIsReportedAtCreation)
{
    fs::create_directories(at("a.txt") / "x");
    platform::FileReplacement file(at("a.txt"));
    // A folder at the target's name is reported at creation as EISDIR, both by FileReplacement and
    // by replaceFile, and nothing else is added.
    EXPECT_EQ(file.created().error, EISDIR);
    EXPECT_EQ(platform::replaceFile(at("a.txt"), "x").error, EISDIR);
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});
}

TEST_F(Files, AReplacedFileKeepsItsPermissions)
{
    writeFile(at("a.txt"), "earlier");
    ::chmod(at("a.txt").c_str(), 0640);
    EXPECT_TRUE(platform::replaceFile(at("a.txt"), "new"));
    struct stat s {};
    ASSERT_EQ(::stat(at("a.txt").c_str(), &s), 0);
    // The target's permission bits, 0640 here, carry over to the replacement.
    EXPECT_EQ(s.st_mode & 0777, 0640u);
}

TEST_F(Files, CopyReadsTheWholeSource)
{
    std::string bytes;
    // 100000 bytes of a repeating pattern of 251 values, more than a single small read would take
    // in.
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i % 251);
    writeFile(at("source"), bytes);
    EXPECT_TRUE(platform::copyFile(at("source"), at("copy")));
    EXPECT_EQ(readFile(at("copy")), bytes);
    // A copy from a missing source fails with ENOENT and leaves the earlier copy untouched.
    EXPECT_EQ(platform::copyFile(at("missing"), at("copy")).error, ENOENT);
    EXPECT_EQ(readFile(at("copy")), bytes);
}

// A batch: the files' data synced together before any rename, one sync of
// the file system and one of the folder for each folder; nothing renamed
// before that.
TEST_F(Files, ABatchSyncsEachFolderOnceBeforeAndOnceAfterItsRenames)
{
    writeFile(at("source"), "copied");
    writeFile(at("a.txt"), "earlier");
    CountingFileCalls counting;
    {
        platform::FileBatch batch;
        EXPECT_TRUE(batch.replaceFile(at("a.txt"), "a"));
        EXPECT_TRUE(batch.replaceFile(at("b.txt"), "b"));
        EXPECT_TRUE(batch.copyFile(at("source"), at("c.txt")));
        EXPECT_TRUE(batch.replaceFile(outside.path() / "d.txt", "d"));
        // Before the commit nothing is renamed and nothing is synced.
        EXPECT_EQ(readFile(at("a.txt")), "earlier");
        EXPECT_FALSE(fs::exists(at("c.txt")));
        EXPECT_EQ(counting.syncs, 0);
        EXPECT_TRUE(batch.commit());
        // Two folders are involved, so the commit makes two syncs of each kind.
        EXPECT_EQ(counting.syncs, 2);
        EXPECT_EQ(counting.folderSyncs, 2);
        EXPECT_EQ(readFile(at("a.txt")), "a");
        EXPECT_EQ(readFile(at("c.txt")), "copied");
        EXPECT_EQ(readFile(outside.path() / "d.txt"), "d");
        // A second commit with nothing pending changes no counts.
        EXPECT_TRUE(batch.commit());
        EXPECT_EQ(counting.syncs, 2);
        EXPECT_EQ(counting.folderSyncs, 2);
        // Published: renamed now, the folder's sync still to come.
        EXPECT_TRUE(batch.replaceFile(at("a.txt"), "published"));
        EXPECT_TRUE(batch.publish());
        EXPECT_EQ(readFile(at("a.txt")), "published");
        // publish renames at once but leaves the folder's sync for later.
        EXPECT_EQ(counting.folderSyncs, 2);
        EXPECT_TRUE(batch.replaceFile(at("b.txt"), "at the end"));
    }
    // Closing the batch at the end of its scope finishes the pending work: two more syncs, and one
    // folder sync for the single folder involved.
    EXPECT_EQ(counting.syncs, 4);
    EXPECT_EQ(counting.folderSyncs, 3);
    EXPECT_EQ(readFile(at("b.txt")), "at the end");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "source"}));
    // Alone, every file pays for its own syncs.
    EXPECT_TRUE(platform::replaceFile(at("a.txt"), "alone"));
    EXPECT_TRUE(platform::replaceFile(at("b.txt"), "alone"));
    // Each lone replaceFile adds one sync and one folder sync: 4 to 6, and 3 to 5.
    EXPECT_EQ(counting.syncs, 6);
    EXPECT_EQ(counting.folderSyncs, 5);
}

TEST_F(Files, AFailureInAnyFileOfABatchKeepsItsEarlierFileAndNamesTheCause)
{
    const std::vector<std::string> files = {"a.txt", "b.txt", "c.txt"};
    struct Case {
        const char* label;
        Step step;
        int at;
        std::vector<bool> failing;   // per file
    };
    // With such short content each file takes one write, so write 3 belongs to c.txt and close 2
    // to b.txt.
    const Case cases[] = {
        {"write 1", Step::Write, 1, {true, false, false}}, {"write 3", Step::Write, 3, {false, false, true}},
        {"close 2", Step::Close, 2, {false, true, false}},
        // The data of all of them is synced at once: each keeps its earlier file.
        {"sync", Step::Sync, 1, {true, true, true}},
    };
    for (const auto& c : cases) {
        for (const auto& name : files)
            writeFile(at(name), "earlier " + name);
        std::vector<platform::FileResult> results;
        platform::FileResult committed;
        std::vector<platform::FileBatch::Failure> failures;
        {
            FailingFileCalls full(c.step, c.at);
            platform::FileBatch batch;
            for (const auto& name : files)
                results.push_back(batch.replaceFile(at(name), "new"));
            committed = batch.commit();
            failures = batch.failures();
        }
        const bool atCommit = c.step == Step::Sync;
        // Write and close failures come back from replaceFile at once; only a sync failure comes
        // back from commit.
        EXPECT_EQ(committed.error, atCommit ? ENOSPC : 0) << c.label;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const bool failing = c.failing[i];
            EXPECT_EQ(results[i].error, failing && !atCommit ? ENOSPC : 0) << c.label << ": " << files[i];
            EXPECT_EQ(readFile(at(files[i])), failing ? "earlier " + files[i] : "new") << c.label << ": " << files[i];
            const bool listed = std::any_of(failures.begin(), failures.end(), [&](const auto& f) {
                return f.target == at(files[i]) && f.result.error == ENOSPC;
            });
            // Only a failure at commit is listed among the batch's failures, once for each file it
            // affects.
            EXPECT_EQ(listed, failing && atCommit) << c.label << ": " << files[i];
        }
        // Failed files leave no temporary behind.
        EXPECT_EQ(names(), files) << c.label;
    }
}

TEST_F(Files, AFailedFolderSyncIsToldAtTheCommitWithAFileOfThatFolder)
{
    FailingFileCalls full(Step::FolderSync, 1);
    platform::FileBatch batch;
    EXPECT_TRUE(batch.replaceFile(at("a.txt"), "a"));
    EXPECT_TRUE(batch.replaceFile(outside.path() / "b.txt", "b"));
    EXPECT_TRUE(batch.replaceFile(at("c.txt"), "c"));
    const platform::FileResult committed = batch.commit();
    // The first folder sync fails, and the commit reports it through one file of that folder,
    // a.txt.
    EXPECT_EQ(committed.error, ENOSPC);
    ASSERT_EQ(batch.failures().size(), 1u);
    EXPECT_EQ(batch.failures()[0].target, at("a.txt"));
    // The other folder is synced all the same.
    EXPECT_EQ(full.folderSyncs, 2);
    // The rename has already happened, so the new content is in place even though the folder sync
    // failed.
    EXPECT_EQ(readFile(at("a.txt")), "a");
}

TEST(UserDataFolder, FollowsTheDataHomeOrTheHomeFolder)
{
    const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    // An absolute XDG_DATA_HOME is used, with "tavrix" added.
    EXPECT_EQ(platform::userDataFolder(), fs::path("/data/home/tavrix"));
    setenv("XDG_DATA_HOME", "relative", 1);   // not absolute: not used
    setenv("HOME", "/home/user", 1);
    EXPECT_EQ(platform::userDataFolder(), fs::path("/home/user/.local/share/tavrix"));
    unsetenv("XDG_DATA_HOME");
    // An unset XDG_DATA_HOME gives the same result as a relative one: .local/share/tavrix below
    // HOME.
    EXPECT_EQ(platform::userDataFolder(), fs::path("/home/user/.local/share/tavrix"));
    setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace tavrix::test
