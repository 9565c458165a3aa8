// quirn evaluate: its contract on standard output, standard error, files and
// exit status.
#include "cli/quirn.h"

#include "file_faults.h"
#include "sim/listing_builder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <random>
#include <sstream>

namespace {

using tavrix::cli::runQuirn;
namespace fs = std::filesystem;

// The exit status and both captured streams of one in-process quirn run.
struct CmdResult {
    int status;
    std::string out, err;
};

// Splits the text at each newline; a trailing newline does not add an empty last line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class EvaluateCommand : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    // The source tree comes from TAVRIX_SOURCE, or from "." when that is unset.
    fs::path source = std::getenv("TAVRIX_SOURCE") ? fs::path(std::getenv("TAVRIX_SOURCE")) : fs::path(".");
    fs::path saved;

    void SetUp() override
    {
        // A fixed locale and timezone keep the texts and times comparable with the golden files.
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        // A history of this test's own.
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        saved = fs::current_path();
        fs::create_directories(dir.path() / "work");
        // quirn evaluate writes its outputs into the working folder, so each test gets an empty
        // folder of its own.
        fs::current_path(dir.path() / "work");
    }
    void TearDown() override
    {
        fs::current_path(saved);
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    // Initialised when the fixture is constructed, which happens before SetUp changes
    // XDG_DATA_HOME. TearDown puts this value back.
    const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";

    // Runs quirn inside the test process and captures both streams.
    CmdResult quirn(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        int status = runQuirn(args, out, err);
        return {status, out.str(), err.str()};
    }
    fs::path work() const { return dir.path() / "work"; }
    fs::path listing(const std::string& name) const { return source / "sim" / "listings" / name; }
    fs::path golden(const std::string& stem, const std::string& name) const
    {
        return source / "tests" / "evaluation" / "golden" / stem / name;
    }
    fs::path write(const std::string& name, const std::string& text) const
    {
        tavrix::test::writeFile(dir.path() / name, text);
        return dir.path() / name;
    }
};

TEST_F(EvaluateCommand, EvaluatesAShippedListingInTheWorkingFolder)
{
    const auto r = quirn({"evaluate", listing("day_hourly.DAT").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "status:     Calculating data ....\n"
                     "status: All data was saved to Intermediate-file 'Quirn.txt'\n"
                     "note: history: 24 new, 0 known, 0 conflicts\n");
    // The listing is copied into the working folder as QUIRN.DAT, byte for byte.
    EXPECT_EQ(tavrix::test::readFile(work() / "QUIRN.DAT"), tavrix::test::readFile(listing("day_hourly.DAT")));
    EXPECT_EQ(tavrix::test::readFile(work() / "Quirn.txt"), tavrix::test::readFile(golden("day_hourly", "Quirn.txt")));
    EXPECT_EQ(tavrix::test::readFile(work() / "day_hourly.CSV"),
              tavrix::test::readFile(golden("day_hourly", "day_hourly.CSV")));
    // The dump always has this exact size here.
    EXPECT_EQ(fs::file_size(work() / "Quirn.dmp"), 8000u);
    // QX.txt is a debug trace, so it appears only with --debug, as the next test shows.
    EXPECT_FALSE(fs::exists(work() / "QX.txt"));

    // The log, but for the time stamp of its second line.
    auto out = lines(r.out);
    auto log = lines(tavrix::test::readFile(golden("day_hourly", "log.txt")));
    ASSERT_EQ(out.size(), log.size());
    // Only the second line carries a time stamp. After its prefix is checked, it is replaced by
    // the golden line so that the rest compares exactly.
    EXPECT_TRUE(out[1].starts_with("Processed data - logfile from ")) << out[1];
    out[1] = log[1];
    EXPECT_EQ(out, log);
}

TEST_F(EvaluateCommand, DebugLeavesTheTracesAndLinewiseShowsEachRecord)
{
    const auto r = quirn({"evaluate", "--debug", "--linewise", listing("mixed_intervals.DAT").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tavrix::test::readFile(work() / "QX.txt"), tavrix::test::readFile(golden("mixed_intervals", "QX.txt")));
    EXPECT_EQ(tavrix::test::readFile(work() / "QXall.txt"),
              tavrix::test::readFile(golden("mixed_intervals", "QXall.txt")));
    const auto err = lines(r.err);
    EXPECT_TRUE(err.at(1).starts_with("Cleared Dump: 22053100")) << err.at(1);
    // The expected text contains a literal backslash followed by n, not a line break; the error
    // messages further down are written the same way.
    EXPECT_NE(r.err.find("\nShow number of loops: Dataset : 29\\n\n"), std::string::npos);
}

TEST_F(EvaluateCommand, ReportedErrorsExitWithOne)
{
    tavrix::sim::MemoryImage image;
    // A memory image with a count of 20 and no period defined. The decoder reports it, the exit
    // status is 1, no CSV is written, and the log still has four lines.
    image.count(20);
    const auto r = quirn({"evaluate", write("bad.DAT", tavrix::sim::listingText(image)).string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "status:     Calculating data ....\n"
                     "Error: Period not defined : 00000000000014ffff\n"
                     "Error: The decoding-algorithm reported an error !\n"
                     "status: The decoding-algorithm reported an error !\n");
    EXPECT_FALSE(fs::exists(work() / "bad.CSV"));
    EXPECT_EQ(lines(r.out).size(), 4u);
}

TEST_F(EvaluateCommand, UnreadableFilesAndBadArgumentsExitWithTwo)
{
    fs::create_directories(dir.path() / "folder.DAT");
    // Each case fails before any work starts: there is no file, an unknown option, two files, a
    // missing file, a folder, a name starting with a dash without "--", two files after "--", or
    // "--" alone.
    const std::vector<std::vector<std::string>> cases = {
        {"evaluate"},
        {"evaluate", "--verbose", "x.DAT"},
        {"evaluate", "a.DAT", "b.DAT"},
        {"evaluate", (dir.path() / "missing.DAT").string()},
        {"evaluate", (dir.path() / "folder.DAT").string()},
        {"evaluate", "-x.DAT"},
        {"evaluate", "--", "a.DAT", "b.DAT"},
        {"evaluate", "--"},
    };
    for (const auto& args : cases) {
        const auto r = quirn(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_TRUE(r.out.empty());
        // A rejected command writes nothing to standard output, and only "note: " lines to
        // standard error.
        for (const auto& line : lines(r.err))
            EXPECT_TRUE(line.starts_with("note: ")) << line;
    }
    // None of the cases got as far as copying the working listing.
    EXPECT_FALSE(fs::exists(work() / "QUIRN.DAT"));
}

// "--" ends the options: what follows is the file, dash or not.
TEST_F(EvaluateCommand, DoubleDashBeforeANameThatBeginsWithADash)
{
    tavrix::test::writeFile(work() / "-day.DAT", tavrix::test::readFile(listing("day_hourly.DAT")));
    const auto without = quirn({"evaluate", "-day.DAT"});
    // Without "--", the name is taken as an option. The usage message shows that "--" is needed,
    // and no working listing is created.
    EXPECT_EQ(without.status, 2);
    EXPECT_NE(without.err.find("[--] FILE"), std::string::npos) << without.err;
    EXPECT_FALSE(fs::exists(work() / "QUIRN.DAT"));

    const auto r = quirn({"evaluate", "--linewise", "--", "-day.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tavrix::test::readFile(work() / "QUIRN.DAT"), tavrix::test::readFile(listing("day_hourly.DAT")));
    // The CSV is named after the listing's stem, so "-day.DAT" gives "-day.CSV".
    EXPECT_TRUE(fs::exists(work() / "-day.CSV"));
    EXPECT_NE(r.out.find("-day.DAT"), std::string::npos) << r.out;
}

TEST_F(EvaluateCommand, WorkingListingItselfAndCaseVariants)
{
    // An older "quirn.dat" is the same file as "QUIRN.DAT" to the suite.
    tavrix::test::writeFile(work() / "quirn.dat", "old");
    const auto r = quirn({"evaluate", listing("day_hourly.DAT").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tavrix::test::readFile(work() / "quirn.dat"), tavrix::test::readFile(listing("day_hourly.DAT")));
    // The existing lowercase file was overwritten in place, and no second, uppercase file was
    // created.
    EXPECT_FALSE(fs::exists(work() / "QUIRN.DAT"));
    // Evaluating the working listing itself leaves it as it is.
    const auto again = quirn({"evaluate", "quirn.dat"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(tavrix::test::readFile(work() / "quirn.dat"), tavrix::test::readFile(listing("day_hourly.DAT")));
}

TEST_F(EvaluateCommand, KeepsItsContractOnDamagedListings)
{
    const std::string good = tavrix::test::readFile(listing("mixed_intervals.DAT"));
    // A fixed seed makes the damage the same on every run. Each of the 20 rounds overwrites 40
    // random bytes of a good listing.
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::string text = good;
        for (int i = 0; i < 40; ++i)
            text[random() % text.size()] = static_cast<char>(random());
        const auto r = quirn({"evaluate", write("damaged.DAT", text).string()});
        // Damaged content is a reported error (1) or a partial success (0), never a usage failure
        // (2). Every standard error line must carry one of the known prefixes.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << round;
        for (const auto& line : lines(r.err)) {
            const bool known = line.starts_with("status: ") || line.starts_with("note: ") || line.starts_with("Error: ")
                               || line.starts_with("ERROR WHILE ") || line.starts_with("Overflow detected !: ")
                               || line.starts_with("Memory full recognized !: ")
                               || line.starts_with("quirn evaluate: warning: history: ");
            EXPECT_TRUE(known) << line;
        }
        EXPECT_FALSE(r.out.empty());
    }
}

// The outputs of day_hourly.DAT that exist must be whole: as the golden files.
void expectNoCutShortOutput(const fs::path& folder, const fs::path& golden, const std::string& label)
{
    // Each pair is an output name in the folder and its golden file's name.
    const std::pair<const char*, const char*> outputs[] = {
        {"Quirn.txt", "Quirn.txt"}, {"day_hourly.CSV", "day_hourly.CSV"}};
    for (auto [name, goldenName] : outputs) {
        // After a failure, an output may be missing, but one that exists must be complete. No
        // ".part" file may be left behind either.
        if (fs::exists(folder / name)) {
            EXPECT_EQ(tavrix::test::readFile(folder / name), tavrix::test::readFile(golden / goldenName))
                << label << ": " << name;
        }
    }
    if (fs::exists(folder / "Quirn.dmp")) {
        EXPECT_EQ(fs::file_size(folder / "Quirn.dmp"), 8000u) << label;
    }
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().extension(), ".part") << label;
}

TEST_F(EvaluateCommand, EveryFailedWriteIsToldWithItsCauseAndExitsWithOne)
{
    int writes = 0;
    {
        // A clean run is counted first, to learn how many writes and syncs a full evaluation
        // makes.
        tavrix::test::CountingFileCalls counting;
        ASSERT_EQ(quirn({"evaluate", listing("day_hourly.DAT").string()}).status, 0);
        writes = counting.writes;
        // The working listing's data synced before the evaluation reads it,
        // the three outputs' data at once at the end; their folder once.
        EXPECT_EQ(counting.syncs, 2);
        EXPECT_EQ(counting.folderSyncs, 1);
    }
    ASSERT_EQ(writes, 4);   // the working listing, the dump, the report, the spreadsheet file
    // One message for each write, in order: the working listing, the dump, the report, the
    // spreadsheet file.
    const char* const failing[] = {"Error: Unable to copy the raw-data to 'QUIRN.DAT' !\\nThe calculation is not "
                                   "possible.\\nNo space left on device\n",
                                   "Error: Could not write the file \\nQuirn.dmp\\nNo space left on device\n",
                                   "Error: Could not write the file \\nQuirn.txt\\nNo space left on device\n",
                                   "Error: Could not write the file \\nday_hourly.CSV\\nNo space left on device\n"};
    // Round n makes the n-th write fail with ENOSPC. The earlier outputs are removed first, so
    // that files from the previous round cannot pass the completeness check.
    for (int n = 1; n <= writes; ++n) {
        for (const char* name : {"QUIRN.DAT", "Quirn.dmp", "Quirn.txt", "day_hourly.CSV"})
            fs::remove(work() / name);
        CmdResult r;
        {
            // The injected failure is limited to this block, so the checks that follow run with
            // normal file calls.
            tavrix::test::FailingFileCalls full(tavrix::test::FailingFileCalls::Step::Write, n);
            r = quirn({"evaluate", listing("day_hourly.DAT").string()});
        }
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_NE(r.err.find(failing[n - 1]), std::string::npos) << n << ": " << r.err;
        // After any failed write, the evaluation must not claim that all data was saved.
        EXPECT_EQ(r.err.find("All data was saved"), std::string::npos) << n;
        expectNoCutShortOutput(work(), source / "tests" / "evaluation" / "golden" / "day_hourly", std::to_string(n));
    }
}

TEST_F(EvaluateCommand, ALogThatCannotBeWrittenExitsWithOne)
{
    // std::streambuf has no put area by default, so the very first character written reaches
    // overflow. That fails with ENOSPC, and the log to standard output cannot be written.
    struct Full : std::streambuf {
        int overflow(int) override
        {
            errno = ENOSPC;
            return traits_type::eof();
        }
    } full;
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(runQuirn({"evaluate", listing("day_hourly.DAT").string()}, out, err), 1);
    EXPECT_NE(err.str().find("Error: Could not write the calculation log to standard output\\nNo space left on device\n"),
              std::string::npos)
        << err.str();
}

// A small file system, filled up to a few pages: where mounting is not
// allowed, the injected failures above stand in for it.
TEST_F(EvaluateCommand, AFullFileSystemNeverGivesCutShortFilesAndSuccess)
{
    const fs::path mountPoint = dir.path() / "small";
    fs::create_directories(mountPoint);
    // Mounting usually needs privileges. Where it is refused, the test is skipped instead of
    // failing.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const fs::path golden = source / "tests" / "evaluation" / "golden" / "day_hourly";
    int failed = 0;
    // 64k is 16 pages of 4096 bytes, and the filler takes up all but freePages of them. For
    // example, 3 free pages gives a filler of 13 × 4096 = 53248 bytes, and 16 free pages gives no
    // filler at all.
    for (int freePages : {0, 1, 2, 3, 4, 5, 6, 7, 8, 16}) {
        const std::string label = std::to_string(freePages) + " pages free";
        for (const auto& e : fs::directory_iterator(mountPoint))
            fs::remove_all(e.path());
        if (freePages < 16) {
            std::ofstream filler(mountPoint / "filler", std::ios::binary);
            filler << std::string(static_cast<std::size_t>(16 - freePages) * 4096, 'f');
        }
        // The evaluation runs with the small file system as its working folder, so its outputs
        // land there. Afterwards the working folder goes back to work.
        fs::current_path(mountPoint);
        const auto r = quirn({"evaluate", listing("day_hourly.DAT").string()});
        fs::current_path(work());
        if (r.status == 0) {
            EXPECT_NE(r.err.find("All data was saved"), std::string::npos) << label;
            EXPECT_TRUE(fs::exists(mountPoint / "day_hourly.CSV")) << label;
        } else {
            ++failed;
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << label << ": " << r.err;
            EXPECT_EQ(r.err.find("All data was saved"), std::string::npos) << label;
        }
        expectNoCutShortOutput(mountPoint, golden, label);
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    // Of the 10 sizes, at least one must fail and at least one must succeed, so both branches have
    // been checked.
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, 10);
}

} // namespace
