// The History window on a history of its own: the chart of a range as the
// store aggregates it, following the window's size; a missing or damaged
// history said in the window; the export of the range, and what a
// cancelled dialog, a full disk and a folder that may not be written leave.
#include "damaged_stores.h"
#include "desk_fixture.h"
#include "desk_history/frm_history.h"
#include "file_faults.h"
#include "history/history_store.h"
#include "unprivileged.h"

#include <QComboBox>
#include <QDateEdit>

#include <sstream>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using desk_history::TfrmHistory;

// Upper bound only; QTRY returns as soon as the condition holds.
constexpr int kWaitMs = 20000;
// 2025-03-01 00:00 UTC.
constexpr std::int64_t kMarch1 = 1740787200;
constexpr std::int64_t kHour = 3600;
constexpr int kDays = 10;

// Runs the history window alone, without the desk, on a store in its own temporary folder.
class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApp();
        // With TZ set to UTC, the day boundaries of the date fields fall on the UTC values the
        // checks compute. tzset makes the change take effect.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Ten days of hours of one detector: the pulses grow by one an hour, and
    // the dose rate peaks once, on the fifth day at noon.
    void fillHistory()
    {
        std::vector<history::Interval> rows;
        // 240 hourly rows: h runs over ten days of 24 hours.
        for (int h = 0; h < kDays * 24; ++h) {
            history::Interval row;
            row.detector = "QX0042";
            row.startLocal = kMarch1 + h * kHour;
            row.endLocal = row.startLocal + kHour;
            row.kind = history::Kind::Hour;
            row.pulses = static_cast<std::uint32_t>(600 + h);
            row.cpm = row.pulses / 60.0;
            row.cps = row.cpm / 60.0;
            // h == 108 is the fifth day (index 4) at hour 12, the only row with the higher dose
            // rate.
            row.usvh = h == 4 * 24 + 12 ? 2.5 : 0.1;
            row.sourceFile = "QUIRN_2025_03_11_08-00-00.DAT";
            row.dumpHash = "0123456789abcdef";
            rows.push_back(row);
        }
        history::OpenResult opened = history::HistoryStore::open(historyFile);
        ASSERT_TRUE(opened.store) << opened.problem.text;
        const history::ImportResult imported = opened.store->importIntervals(rows);
        ASSERT_FALSE(imported.problem) << imported.problem.text;
        // All 240 rows count as added, so the store started empty.
        ASSERT_EQ(imported.summary.added, rows.size());
    }
    // The window shown and its first read done.
    void open()
    {
        window = std::make_unique<TfrmHistory>(host, historyFile);
        // A fixed size gives a known number of plot columns.
        window->resize(900, 560);
        window->show();
        settle();
    }
    // Waits until the read has finished and the resize delay timer is idle. Either one running
    // means the chart may still change.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!window->busy() && !window->ResizeWait->isActive(), kWaitMs); }
    const chart::HistoryChartScene& scene() { return window->Chart->scene(); }
    std::size_t shownIntervals()
    {
        std::size_t n = 0;
        for (const chart::HistoryColumn& c : scene().columns)
            n += c.intervals;
        return n;
    }
    double largest()
    {
        // Starting at 0 is enough here, because every stored value is positive.
        double m = 0;
        for (const chart::HistoryColumn& c : scene().columns)
            m = std::max(m, c.max);
        return m;
    }
    std::string storeExport(const history::Range& range, history::ExportFormat format)
    {
        // Exports directly from the store, read-only, giving the exact bytes the window's export
        // must match.
        std::ostringstream out;
        history::OpenResult opened = history::HistoryStore::open(historyFile, history::Access::ReadOnly);
        EXPECT_TRUE(opened.store);
        if (opened.store) {
            EXPECT_FALSE(opened.store->exportRange(range, format, out));
        }
        return out.str();
    }
    std::vector<std::string> filesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorted, so two listings of the same folder compare equal regardless of directory order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    fs::path historyFile = dir.path() / "history.sqlite3";
    DialogHost host;
    std::unique_ptr<TfrmHistory> window;
};

TEST_F(HistoryWindow, ShowsTheWholeHistoryThenTheRangeChosen)
{
    fillHistory();
    open();
    EXPECT_TRUE(window->wholeHistory());
    EXPECT_TRUE(window->LabelState->isHidden());
    EXPECT_FALSE(window->Chart->isHidden());
    // One column per pixel of the plot, every interval in one of them.
    EXPECT_EQ(static_cast<int>(scene().columns.size()), window->Chart->plotColumns());
    EXPECT_EQ(shownIntervals(), static_cast<std::size_t>(kDays * 24));
    // With the whole history shown, the chart starts at the first interval.
    EXPECT_EQ(scene().fromUtc, kMarch1);
    EXPECT_EQ(window->DateFrom->date(), QDate(2025, 3, 1));
    EXPECT_EQ(window->DateTo->date(), QDate(2025, 3, 10));
    EXPECT_EQ(window->statusText().toStdString(), "240 intervals from 2025-03-01 to 2025-03-10.");

    // The fifth day alone, as dose rate: its 24 hours and its peak.
    window->DateFrom->setDate(QDate(2025, 3, 5));
    window->DateTo->setDate(QDate(2025, 3, 5));
    window->ComboValue->setCurrentIndex(2);
    settle();
    EXPECT_FALSE(window->wholeHistory());
    // The range runs from the start of the fifth day to one second before the sixth: 96 hours
    // after kMarch1, up to 120 hours minus one second. The end is inclusive.
    EXPECT_EQ(window->range().fromUtc, kMarch1 + 4 * 24 * kHour);
    EXPECT_EQ(window->range().toUtc, kMarch1 + 5 * 24 * kHour - 1);
    EXPECT_EQ(scene().value, chart::ChartValue::Dose);
    EXPECT_EQ(shownIntervals(), 24u);
    EXPECT_DOUBLE_EQ(largest(), 2.5);

    // The sixth day has no peak; back to the whole history, it is there again.
    window->DateFrom->setDate(QDate(2025, 3, 6));
    window->DateTo->setDate(QDate(2025, 3, 6));
    settle();
    // The sixth day holds only the ordinary rate of 0.1.
    EXPECT_DOUBLE_EQ(largest(), 0.1);
    // The whole-history button resets the dates and shows the peak again.
    window->ButtonWhole->click();
    settle();
    EXPECT_EQ(shownIntervals(), static_cast<std::size_t>(kDays * 24));
    EXPECT_DOUBLE_EQ(largest(), 2.5);
    EXPECT_EQ(window->DateFrom->date(), QDate(2025, 3, 1));

    // A range with nothing in it says so.
    window->DateFrom->setDate(QDate(2024, 1, 1));
    window->DateTo->setDate(QDate(2024, 1, 31));
    settle();
    EXPECT_EQ(shownIntervals(), 0u);
    EXPECT_FALSE(window->LabelState->isHidden());
}

TEST_F(HistoryWindow, AResizeReadsTheColumnsOfTheNewWidth)
{
    fillHistory();
    open();
    const std::size_t before = scene().columns.size();
    window->resize(600, 400);
    // Waits until the resize has been noticed; otherwise settle could return before the delay
    // timer starts.
    QTRY_VERIFY_WITH_TIMEOUT(window->ResizeWait->isActive() || window->busy(), kWaitMs);
    settle();
    // A narrower plot gives fewer columns, yet every interval still falls in one of them.
    EXPECT_LT(scene().columns.size(), before);
    EXPECT_EQ(static_cast<int>(scene().columns.size()), window->Chart->plotColumns());
    EXPECT_EQ(shownIntervals(), static_cast<std::size_t>(kDays * 24));
}

TEST_F(HistoryWindow, AMissingHistoryIsSaidAndNotMade)
{
    open();
    EXPECT_FALSE(window->LabelState->isHidden());
    EXPECT_EQ(window->LabelState->text().toStdString(), desk_history::missingHistoryText(historyFile));
    EXPECT_TRUE(window->Chart->isHidden());
    EXPECT_TRUE(scene().columns.empty());
    // Opening the window on a missing history does not create the file.
    EXPECT_FALSE(fs::exists(historyFile));
}

TEST_F(HistoryWindow, ADamagedHistoryIsSaidAndLeftAsItIs)
{
    for (const DamagedStore& damaged : makeDamagedStores(dir.path())) {
        if (damaged.label != "garbage bytes" && damaged.label != "tables of another program")
            continue;
        fs::copy_file(damaged.file, historyFile, fs::copy_options::overwrite_existing);
        const std::string before = readFile(historyFile);
        // open() replaces the previous iteration's window.
        open();
        EXPECT_FALSE(window->LabelState->isHidden()) << damaged.label;
        EXPECT_NE(window->LabelState->text().toStdString().find(historyFile.string()), std::string::npos)
            << window->LabelState->text().toStdString();
        EXPECT_TRUE(window->Chart->isHidden());
        EXPECT_TRUE(scene().columns.empty());

        // Nor does an export touch it or write anything.
        host.fileNext((dir.path() / "out.csv").string());
        // An export from a damaged history shows one Export box, writes no file and leaves the
        // history unchanged.
        window->ButtonExport->click();
        settle();
        ASSERT_EQ(host.captions(), std::vector<std::string>{"Export"}) << damaged.label;
        EXPECT_FALSE(fs::exists(dir.path() / "out.csv"));
        EXPECT_EQ(readFile(historyFile), before) << damaged.label;
        host.clear();
    }
}

TEST_F(HistoryWindow, ExportsTheRangeAsTheStoreWritesItInTheFormatOfTheName)
{
    fillHistory();
    open();
    window->DateFrom->setDate(QDate(2025, 3, 2));
    window->DateTo->setDate(QDate(2025, 3, 3));
    settle();
    struct Case {
        const char* name;
        history::ExportFormat format;
    };
    // The format follows the extension regardless of case: jsonl and json give JSON lines, csv or
    // no extension gives CSV.
    for (const Case& c : {Case{"range.csv", history::ExportFormat::Csv},
                          Case{"range.JSONL", history::ExportFormat::JsonLines},
                          Case{"range.json", history::ExportFormat::JsonLines},
                          Case{"range", history::ExportFormat::Csv}}) {
        const fs::path target = dir.path() / c.name;
        host.fileNext(target.string());
        window->ButtonExport->click();
        // The export button stays disabled while the export runs and is enabled again once it
        // settles.
        EXPECT_FALSE(window->ButtonExport->isEnabled());
        settle();
        EXPECT_TRUE(window->ButtonExport->isEnabled());
        EXPECT_TRUE(host.boxes().empty()) << c.name;
        // The file matches what the store writes for the window's current range.
        EXPECT_EQ(readFile(target), storeExport(window->range(), c.format)) << c.name;
        EXPECT_EQ(window->statusText().toStdString(), "History exported to " + target.string() + ".");
    }
    const auto& request = host.requests.back();
    EXPECT_EQ(request.kind, platform::FileDialogRequest::Kind::Save);
    EXPECT_EQ(request.defaultExtension, "csv");
    // Two days of hours, one header row.
    const std::string csv = readFile(dir.path() / "range.csv");
    // Two days of hours, 48 rows, plus the header row, each ended by a newline.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 48 + 1);
}

TEST_F(HistoryWindow, ACancelledExportWritesNothing)
{
    fillHistory();
    open();
    const auto before = filesIn(dir.path());
    host.fileNext(std::nullopt);
    window->ButtonExport->click();
    settle();
    EXPECT_TRUE(host.boxes().empty());
    // The folder listing is the same before and after, so a cancel writes nothing at all.
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(window->statusText().toStdString(), "Export cancelled: nothing was written.");
}

TEST_F(HistoryWindow, AFullDiskFailsTheExportAndLeavesTheEarlierFile)
{
    fillHistory();
    open();
    const fs::path target = dir.path() / "history.csv";
    writeFile(target, "an earlier export\n");
    const auto files = filesIn(dir.path());
    // One fault at a time, in write, sync or close. Each must fail the export with the same box
    // and status.
    for (const auto step : {FailingFileCalls::Step::Write, FailingFileCalls::Step::Sync, FailingFileCalls::Step::Close}) {
        host.clear();
        {
            FailingFileCalls faults(step, 1);
            host.fileNext(target.string());
            window->ButtonExport->click();
            settle();
        }
        ASSERT_EQ(host.captions(), std::vector<std::string>{"Export"});
        EXPECT_EQ(host.boxes()[0].icon, platform::MsgIcon::Error);
        const std::string text = host.boxes()[0].text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_EQ(window->statusText().toStdString(), "The history was not exported: " + target.string());
        // The earlier export keeps its content after every failed step.
        EXPECT_EQ(readFile(target), "an earlier export\n");
        EXPECT_EQ(filesIn(dir.path()), files);   // no temporary left
    }
}

TEST_F(HistoryWindow, AFolderThatMayNotBeWrittenFailsTheExport)
{
    fillHistory();
    const fs::path folder = dir.path() / "locked";
    fs::create_directories(folder);
    // The child opens the history as another user (the store's reading
    // needs its folder for the shared-memory file); only the target folder
    // is closed to it.
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(historyFile.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    // runUnprivileged runs the lambda in a child process as another user and returns its exit
    // status.
    const int status = runUnprivileged([&] {
        const auto outcome = desk_history::exportHistory(historyFile, history::Range{}, history::ExportFormat::Csv,
                                                         folder / "history.csv");
        // The child exits with 0 only when nothing was written and the error is the system's text
        // for EACCES.
        if (!outcome.written() && outcome.error == std::strerror(EACCES))
            return 0;
        std::fprintf(stderr, "export: %s\n", outcome.error.c_str());
        return 1;
    });
    ::chmod(folder.c_str(), 0700);
    ::chmod(dir.path().c_str(), 0700);
    if (status == kCannotDropRoot)
        GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(status, 0);
    // The closed folder stays empty: neither the target nor any other file was created.
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
} // namespace tavrix::test
