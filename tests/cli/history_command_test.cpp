// quirn history, and the feed of quirn evaluate into the history: outputs,
// exit status, and that a history problem never fails an evaluation.
#include "run_quirn.h"

#include "run_program.h"
#include "sim/listing_builder.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using tavrix::test::quirn;
using tavrix::test::readFile;
using tavrix::test::writeFile;

class HistoryCommand : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    // Read when the fixture is constructed, before SetUp changes XDG_DATA_HOME, so TearDown can
    // restore it.
    std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    // Taken at construction, before SetUp moves into the work folder.
    fs::path saved = fs::current_path();

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        setenv("TZ", "UTC", 1);
        fs::create_directories(dir.path() / "work");
        fs::current_path(dir.path() / "work");
    }
    void TearDown() override
    {
        fs::current_path(saved);
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }
    // The history database sits under XDG_DATA_HOME, which SetUp points at the temporary "data"
    // folder.
    fs::path historyFile() const { return dir.path() / "data" / "tavrix" / "history.sqlite3"; }
    fs::path listing(const char* name) const { return fs::path(tavrix::test::sourceDir()) / "sim" / "listings" / name; }
};

TEST_F(HistoryCommand, EvaluateFeedsTheHistoryUnlessTold)
{
    const auto first = quirn({"evaluate", listing("day_hourly.DAT").string()});
    EXPECT_EQ(first.status, 0);
    // day_hourly.DAT gives 24 intervals. The first run stores all of them as new, and a second run
    // finds all 24 already known.
    EXPECT_NE(first.err.find("note: history: 24 new, 0 known, 0 conflicts\n"), std::string::npos) << first.err;
    const auto again = quirn({"evaluate", listing("day_hourly.DAT").string()});
    EXPECT_NE(again.err.find("note: history: 0 new, 24 known, 0 conflicts\n"), std::string::npos) << again.err;

    // The history is removed, so --no-history can be shown both to print no history note and to
    // create no file.
    fs::remove_all(dir.path() / "data");
    const auto quiet = quirn({"evaluate", "--no-history", listing("day_hourly.DAT").string()});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err.find("history"), std::string::npos) << quiet.err;
    EXPECT_FALSE(fs::exists(historyFile()));
}

TEST_F(HistoryCommand, ADamagedHistoryIsAWarningAndStaysAsItIs)
{
    fs::create_directories(historyFile().parent_path());
    // 4096 bytes of 'x' are not a database. The evaluation still succeeds with a warning, the file
    // keeps its exact bytes, and stats then fails with 1.
    writeFile(historyFile(), std::string(4096, 'x'));
    const auto r = quirn({"evaluate", listing("day_hourly.DAT").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists("Quirn.txt"));
    EXPECT_NE(r.err.find("quirn evaluate: warning: the history was not fed: The history "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is damaged and was left as it is"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(historyFile()), std::string(4096, 'x'));

    const auto stats = quirn({"history", "stats"});
    EXPECT_EQ(stats.status, 1);
    EXPECT_NE(stats.err.find("is damaged"), std::string::npos) << stats.err;
}

TEST_F(HistoryCommand, ImportExportAndStats)
{
    writeFile("notes.txt", "nothing to see\n");
    // notes.txt is not a listing, so it is reported on standard error while the other files are
    // still imported. That makes the status 1, and the second import of day_hourly.DAT finds its
    // 24 intervals known.
    const auto r = quirn({"history", "import", listing("day_hourly.DAT").string(), listing("mixed_intervals.DAT").string(),
                          "notes.txt", listing("day_hourly.DAT").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, listing("day_hourly.DAT").string() + ": 24 new, 0 known, 0 conflicts\n"
                         + listing("mixed_intervals.DAT").string() + ": 29 new, 0 known, 0 conflicts\n"
                         + listing("day_hourly.DAT").string() + ": 0 new, 24 known, 0 conflicts\n");
    EXPECT_NE(r.err.find("quirn history import: notes.txt: "), std::string::npos) << r.err;

    const auto csv = quirn({"history", "export", "--from", "2008-02-03T05:00Z", "--to", "2008-02-03T06:59Z"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "detector,start_utc,end_utc,local_start,utc_offset,kind,pulses,cps,cpm,usvh,overflow,not_terminated,"
              "conflict,source,dump_hash");
    // A header and two intervals fall in the 05:00–06:59 window, which gives three newlines.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3);
    EXPECT_NE(csv.out.find("\n204817,2008-02-03T05:00:00Z,2008-02-03T06:00:00Z,"), std::string::npos) << csv.out;

    // --to with a date alone reaches the end of that day. Only detector 310522 is exported, so
    // 204817 must not appear.
    const auto json = quirn({"history", "export", "--format", "json", "--detector", "310522", "--to", "2008-02-03"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find("{\"detector\":\"310522\",\"start\":\"2008-02-03T10:15:00Z\""), 0u) << json.out;
    EXPECT_EQ(json.out.find("204817"), std::string::npos);

    const auto stats = quirn({"history", "stats"});
    EXPECT_EQ(stats.status, 0);
    // The stats row for detector 204817 covers one day with its 24 intervals.
    EXPECT_NE(stats.out.find("\n204817   2008-02-03T00:00:00Z 2008-02-04T00:00:00Z        24      0         0 "),
              std::string::npos)
        << stats.out;
}

TEST_F(HistoryCommand, HelpAndWrongArguments)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        // Exit status 2 marks a wrong argument. Exporting with no history yet is status 1, a
        // failure of the command itself.
        const char* text;   // in standard output for 0, else in standard error
    };
    const Case cases[] = {
        {{"history", "--help"}, 0, "Usage: quirn history import FILE..."},
        {{"history", "import", "--help"}, 0, "usage: quirn history import FILE..."},
        {{"history", "export", "--help"}, 0, "--to with a date alone means the end of that day"},
        {{"history", "chart", "--help"}, 0, "minimum, mean and maximum"},
        {{"history", "stats", "--help"}, 0, "gaps over a day"},
        {{"history"}, 2, "usage: quirn history"},
        {{"history", "forget"}, 2, "usage: quirn history"},
        {{"history", "import"}, 2, "usage: quirn history import FILE..."},
        {{"history", "export", "--format", "xml"}, 2, "usage: quirn history export"},
        {{"history", "export", "--from", "March"}, 2, "not a time: 'March'"},
        {{"history", "chart"}, 2, "usage: quirn history chart"},
        {{"history", "stats", "now"}, 2, "usage: quirn history stats"},
        {{"history", "export"}, 1, "There is no history yet"},
    };
    for (const Case& c : cases) {
        const auto r = quirn(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << c.args.back() << ": " << r.err;
    }
}

#if TAVRIX_TEST_DESKTOP   // a build of the tools alone has no quirn-chart
// The chart runs quirn-chart in quirn's place: the built programs.
TEST_F(HistoryCommand, ChartDrawsAPicture)
{
    // Runs the built quirn binary as a separate process, because the chart is drawn by quirn-chart
    // and not inside the test.
    ASSERT_EQ(quirn({"history", "import", listing("memory_full.DAT").string()}).status, 0);
    const fs::path picture = dir.path() / "decade.png";
    const tavrix::test::ProgramRun how{{"history", "chart", "--value", "dose", "--size", "640x360", picture.string()},
                                       {}, {}, dir.path() / "err"};
    EXPECT_EQ(tavrix::test::runProgram(tavrix::test::binDir() + "/quirn", how), 0) << readFile(dir.path() / "err");
    // A PNG file starts with one byte followed by the letters "PNG", which is what is checked
    // here.
    EXPECT_EQ(readFile(picture).substr(1, 3), "PNG");

    const tavrix::test::ProgramRun empty{{"history", "chart", "--from", "1999-01-01", "--to", "1999-12-31",
                                          picture.string()}, {}, {}, dir.path() / "err"};
    // A range that contains no interval draws nothing and exits with 1.
    EXPECT_EQ(tavrix::test::runProgram(tavrix::test::binDir() + "/quirn", empty), 1);
    EXPECT_NE(readFile(dir.path() / "err").find("no interval in that range"), std::string::npos);
}
#endif

} // namespace
