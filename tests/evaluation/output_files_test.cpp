// The evaluation's files on a disk that fails: every write is checked to the
// close, a failure is told with the file's name and cause and no success is
// reported; an output is replaced, never written through a link.
#include "evaluation_fixture.h"
#include "file_faults.h"

#include <algorithm>
#include <map>

namespace tavrix::test {
namespace {

using sim::Interval;
using Step = FailingFileCalls::Step;
namespace fs = std::filesystem;

const char* const kOutputs[] = {"Quirn.txt", "Quirn.dmp", "test.CSV", "QX.txt", "QXall.txt"};
const char* const kSaved = "All data was saved to Intermediate-file 'Quirn.txt'";

class OutputFiles : public EvaluationFixture {
protected:
    void SetUp() override
    {
        EvaluationFixture::SetUp();
        // A full memory: the report and the traces take several writes each.
        sim::MemoryImage image = startedImage(Interval::Minute);
        while (image.count(20)) {
        }
        writeFile(dir.path() / "QUIRN.DAT", sim::listingText(image));
        state.gDebug = true;
    }
    bool run()
    {
        for (const char* name : kOutputs)
            fs::remove(dir.path() / name);
        host.clear();
        return evaluation::g_decode(state, env());
    }
    std::vector<std::string> errorBoxes() const
    {
        std::vector<std::string> texts;
        for (const auto& b : host.boxes())
            if (b.caption == "Error")
                texts.push_back(b.text);
        return texts;
    }
    bool temporaryLeft() const
    {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".part")
                return true;
        return false;
    }
};

TEST_F(OutputFiles, EveryFailedWriteOrCloseIsToldAndLeavesNoCutShortFile)
{
    std::map<std::string, std::string> whole;
    int counts[3] = {};
    {
        CountingFileCalls counting;
        ASSERT_FALSE(run());
        counts[0] = counting.writes;
        counts[1] = counting.syncs;
        counts[2] = counting.closes;
#ifdef _WIN32
        // Windows flushes each file through to the disk before its move;
        // it has no folder to sync.
        EXPECT_EQ(counting.syncs, static_cast<int>(std::size(kOutputs)));
        EXPECT_EQ(counting.folderSyncs, 0);
#else
        // The five files' data synced at once, their one folder once.
        EXPECT_EQ(counting.syncs, 1);
        EXPECT_EQ(counting.folderSyncs, 1);
#endif
    }
    EXPECT_EQ(host.lastStatus(), kSaved);
    for (const char* name : kOutputs)
        whole[name] = readFile(dir.path() / name);
    ASSERT_GT(whole["Quirn.txt"].size(), platform::FileReplacement::kFlushSize);

    // A failed sync of the data is every file's failure (below).
    const std::pair<Step, const char*> steps[] = {{Step::Write, "write"}, {Step::Close, "close"}};
    for (int s = 0; s < 2; ++s) {
        for (int n = 1; n <= counts[s == 0 ? 0 : 2]; ++n) {
            const std::string failing = std::string(steps[s].second) + " " + std::to_string(n);
            {
                FailingFileCalls full(steps[s].first, n);
                EXPECT_TRUE(run()) << failing;
            }
            const auto errors = errorBoxes();
            ASSERT_EQ(errors.size(), 1u) << failing;
            const std::string prefix = "Could not write the file \n";
            const std::string suffix = "\nNo space left on device";
            ASSERT_TRUE(errors[0].starts_with(prefix) && errors[0].ends_with(suffix)) << failing << ": " << errors[0];
            const std::string failed = errors[0].substr(prefix.size(), errors[0].size() - prefix.size() - suffix.size());
            ASSERT_TRUE(whole.count(failed)) << failing << ": " << failed;
            for (const char* name : kOutputs) {
                if (name == failed)
                    EXPECT_FALSE(fs::exists(dir.path() / name)) << failing;
                else
                    EXPECT_EQ(readFile(dir.path() / name), whole[name]) << failing << ": " << name;
            }
            EXPECT_FALSE(temporaryLeft()) << failing;
            for (const auto& status : host.statuses())
                EXPECT_NE(status, kSaved) << failing;
            EXPECT_TRUE(logHas("sets of data with errors.")) << failing;
            EXPECT_EQ(logHas("The MS-Excel compatible file"), failed != "test.CSV") << failing;
        }
    }
}

TEST_F(OutputFiles, AFailedSyncOfTheDataKeepsEveryEarlierFileAndTellsEach)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows flushes and moves each file on its own: a failed flush is that file's alone";
#endif
    ASSERT_FALSE(run());
    std::map<std::string, std::string> earlier;
    for (const char* name : kOutputs)
        earlier[name] = readFile(dir.path() / name);
    host.clear();
    {
        FailingFileCalls full(Step::Sync, 1);
        EXPECT_TRUE(evaluation::g_decode(state, env()));
    }
    std::vector<std::string> told;
    for (const char* name : kOutputs) {
        // The fixed-name files are removed at the start, as ever; the
        // spreadsheet file keeps its earlier content. None is cut short.
        if (std::string(name) == "test.CSV")
            EXPECT_EQ(readFile(dir.path() / name), earlier[name]);
        else
            EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
        told.push_back(std::string("Could not write the file \n") + name + "\nNo space left on device");
    }
    auto boxes = errorBoxes();
    std::sort(boxes.begin(), boxes.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(boxes, told);
    EXPECT_FALSE(temporaryLeft());
    for (const auto& status : host.statuses())
        EXPECT_NE(status, kSaved);
    EXPECT_TRUE(logHas("sets of data with errors."));
    EXPECT_FALSE(logHas("The MS-Excel compatible file"));
}

TEST_F(OutputFiles, AFailedSyncOfTheFolderIsToldAndNoSuccessIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no folder to sync: each move is written through";
#endif
    {
        FailingFileCalls full(Step::FolderSync, 1);
        EXPECT_TRUE(run());
    }
    // The renames may not have reached the disk: the first file is named.
    EXPECT_EQ(errorBoxes(), std::vector<std::string>{"Could not write the file \nQuirn.dmp\nNo space left on device"});
    for (const auto& status : host.statuses())
        EXPECT_NE(status, kSaved);
    EXPECT_TRUE(logHas("sets of data with errors."));
}

TEST_F(OutputFiles, ALinkAtTheSpreadsheetsNameIsReplacedAndItsTargetLeftAlone)
{
    TempDir outside;
    writeFile(outside.path() / "precious", "precious");
    fs::create_symlink(outside.path() / "precious", dir.path() / "test.CSV");
    EXPECT_FALSE(run());
    EXPECT_EQ(readFile(outside.path() / "precious"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "test.CSV"));
    EXPECT_TRUE(readFile(dir.path() / "test.CSV").starts_with("Number;"));
}

} // namespace
} // namespace tavrix::test
