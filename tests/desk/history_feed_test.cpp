// Calculate feeds the history: the new intervals are stored and counted in
// the status line, the store value turns the feed off, and a history that
// cannot be used never stops the Calculate.
#include "desk_fixture.h"

#include "damaged_stores.h"
#include "desk_history/calculate_feed.h"
#include "desk_history/frm_history.h"
#include "history/history_settings.h"
#include "history/history_store.h"

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Upper bound for the QTRY waits, which return as soon as their condition holds, so only a stuck
// feed costs the whole time.
constexpr int kFeedWaitMs = 20000;
// The status Calculate leaves when no history status follows it.
constexpr const char* kReportStatus = "All data was saved to Intermediate-file 'Quirn.txt'";

// The history file sits in a data folder under the test folder. historyFile is set before
// start(true), and the tests read the store from that path.
class HistoryFeed : public DeskFixture {
protected:
    void SetUp() override
    {
        DeskFixture::SetUp();
        historyFile = dir.path() / "data" / "history.sqlite3";
        start(true);
        // The sample download is written once per test under the name loadAndCalculate opens.
        writeFile(dir.path() / "QUIRN_2008_11_20_14-05-09.DAT", sim::sampleListing());
    }
    // Loads the sample download and calculates it; waits for the feed.
    void loadAndCalculate()
    {
        // The dialog answer is queued before the action fires, because the open dialog is asked
        // for inside trigger().
        host.fileNext((dir.path() / "QUIRN_2008_11_20_14-05-09.DAT").string());
        main().RohDatenLaden1->trigger();
        main().Button4->click();
        // A fatal assertion here returns only from this helper, not from the calling test.
        ASSERT_NE(feed(), nullptr);
        // The feed runs in the background, so the checks wait until it is no longer busy.
        QTRY_VERIFY_WITH_TIMEOUT(!feed()->busy(), kFeedWaitMs);
    }
    desk_history::CalculateFeed* feed() { return main().historyFeed(); }
    int intervalCount() { return main().evaluationState().IntervalCount; }
    std::vector<history::Interval> storedRows()
    {
        // Read-only, so reading never creates the file or changes it.
        history::OpenResult stored = history::HistoryStore::open(historyFile, history::Access::ReadOnly);
        EXPECT_TRUE(stored.store) << stored.problem.text;
        std::vector<history::Interval> rows;
        if (stored.store) {
            // A false result means no problem. The count checks expect the default Range to cover
            // every row.
            EXPECT_FALSE(stored.store->intervals(history::Range{}, rows)) << "reading the rows";
        }
        return rows;
    }
    void switchFeed(std::uint32_t on)
    {
        // Creates the key when missing, then writes the Calculate value the feed consults.
        ASSERT_TRUE(registry->openKey(history::kHistoryKeyPath, platform::Registry::Open::Create)
                        ->writeDword("Calculate", on));
    }
};

TEST_F(HistoryFeed, CalculateAddsItsIntervalsAndTheStatusCountsTheNewOnes)
{
    loadAndCalculate();
    const int n = intervalCount();
    ASSERT_GT(n, 2);
    EXPECT_TRUE(shown(main().GroupBox4));
    // On a first import every interval is new. The status gives the same count Calculate found.
    EXPECT_EQ(host.lastStatus(), "History: " + std::to_string(n) + " new intervals, 0 already known.");
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
    // Each row keeps the detector identity, the source file name and the hash of the whole
    // listing.
    EXPECT_EQ(rows.front().detector, main().evaluationState().deviceIdentity);
    EXPECT_EQ(rows.front().sourceFile, "QUIRN_2008_11_20_14-05-09.DAT");
    EXPECT_EQ(rows.front().dumpHash, history::dumpHash(sim::sampleListing()));

    // The same download again: nothing new, every interval known.
    loadAndCalculate();
    // The same listing again adds nothing and reports every interval as known.
    EXPECT_EQ(host.lastStatus(), "History: 0 new intervals, " + std::to_string(n) + " already known.");
    EXPECT_EQ(storedRows().size(), static_cast<std::size_t>(n));
}

TEST_F(HistoryFeed, TheStoreValueTurnsItOffAndOnAgain)
{
    switchFeed(0);
    loadAndCalculate();
    // The feed still exists but is disabled, and no history file is made.
    EXPECT_FALSE(feed()->enabled());
    EXPECT_TRUE(shown(main().GroupBox4));
    EXPECT_EQ(host.lastStatus(), kReportStatus);
    EXPECT_FALSE(fs::exists(historyFile));

    switchFeed(1);
    loadAndCalculate();
    // Switched back on, the next Calculate stores every interval.
    EXPECT_EQ(storedRows().size(), static_cast<std::size_t>(intervalCount()));
}

TEST_F(HistoryFeed, AnUnusableHistoryLeavesCalculateWorkingAndItsFileAsItWas)
{
    // copy_file does not create folders, so the data folder is made first.
    fs::create_directories(historyFile.parent_path());
    for (const DamagedStore& damaged : makeDamagedStores(dir.path())) {
        // Only these two damaged stores are used in this test.
        if (damaged.label != "garbage bytes" && damaged.label != "tables of another program")
            continue;
        fs::copy_file(damaged.file, historyFile, fs::copy_options::overwrite_existing);
        const std::string before = readFile(historyFile);
        host.clear();
        loadAndCalculate();

        // The report is there as always.
        EXPECT_TRUE(shown(main().GroupBox4)) << damaged.label;
        EXPECT_NE(memo(main().Memo2).find("PROCESSED DATA"), std::string::npos) << damaged.label;
        // The listing's own boxes only: none about the history.
        for (const auto& box : host.boxes())
            EXPECT_EQ(box.text.find("istory"), std::string::npos) << box.text;
        const auto statuses = host.statuses();
        ASSERT_GE(statuses.size(), 2u);
        // The report status comes second to last and the history failure last, with the file's
        // path in it.
        EXPECT_EQ(statuses[statuses.size() - 2], kReportStatus) << damaged.label;
        EXPECT_EQ(statuses.back().rfind("History not updated: ", 0), 0u) << statuses.back();
        EXPECT_NE(statuses.back().find(historyFile.string()), std::string::npos) << statuses.back();
        // The unusable file is left byte for byte as it was.
        EXPECT_EQ(readFile(historyFile), before) << damaged.label;
    }
}

TEST_F(HistoryFeed, AnOpenHistoryWindowShowsWhatCalculateAdds)
{
    // The window is opened before any history exists, and it shows no chart.
    main().History1->trigger();
    desk_history::TfrmHistory& history = *windows->frmHistory;
    EXPECT_TRUE(shown(&history));
    QTRY_VERIFY_WITH_TIMEOUT(!history.busy(), kFeedWaitMs);
    EXPECT_TRUE(history.Chart->isHidden());   // no history yet

    loadAndCalculate();
    // Sums the intervals over all chart columns, counting what the window now shows.
    auto shownIntervals = [&history] {
        std::size_t n = 0;
        for (const chart::HistoryColumn& c : history.Chart->scene().columns)
            n += c.intervals;
        return n;
    };
    // The open window picks up what the feed stored without being reopened.
    QTRY_COMPARE_WITH_TIMEOUT(shownIntervals(), static_cast<std::size_t>(intervalCount()), kFeedWaitMs);
    EXPECT_FALSE(history.Chart->isHidden());
    EXPECT_TRUE(history.LabelState->isHidden());
}

TEST(HistoryFeedStatus, SaysWhatTheImportDid)
{
    struct Case {
        history::ImportSummary summary;
        const char* text;
    };
    for (const Case& c : {
             // The fields are new, known, completed and conflicts. The new and known counts always
             // appear; completed and conflicts only when not zero; a count of one takes the
             // singular.
             Case{{0, 0, 0, 0}, "History: 0 new intervals, 0 already known."},
             Case{{1, 0, 0, 0}, "History: 1 new interval, 0 already known."},
             Case{{40, 1200, 0, 0}, "History: 40 new intervals, 1200 already known."},
             Case{{2, 10, 1, 0}, "History: 2 new intervals, 10 already known, 1 completed."},
             Case{{0, 10, 0, 1}, "History: 0 new intervals, 10 already known, 1 conflict kept beside the earlier values."},
             Case{{3, 0, 2, 5}, "History: 3 new intervals, 0 already known, 2 completed, 5 conflicts kept beside the "
                                "earlier values."},
         })
        EXPECT_EQ(desk_history::feedStatusText(history::ImportResult{c.summary, {}}), c.text);
    // With a problem set, only the problem text follows the "History not updated: " prefix.
    EXPECT_EQ(desk_history::feedStatusText(history::ImportResult{
                  {}, history::Problem{history::Status::Full, "No space left for the history."}}),
              "History not updated: No space left for the history.");
}

} // namespace
} // namespace tavrix::test
