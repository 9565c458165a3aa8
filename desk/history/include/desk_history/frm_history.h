// The History window: every interval the history holds, over any range of
// days, as a chart of one column per pixel (the store aggregates the range
// into the columns: minimum, mean and maximum), and the range's export as
// CSV or JSON lines.
//
// Every read of the history runs on the window's background thread; the
// chart is asked for again when the range, the value or the window's size
// changes, and keeps its last picture until the answer is there. A history
// that is missing or damaged is said in the window with what to do; the
// file is only ever opened for reading here.
#pragma once

#include "chart_render/history_chart.h"
#include "desk_history/background_jobs.h"
#include "desk_history/history_queries.h"
#include "platform/host.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

class QComboBox;
class QDateEdit;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace tavrix::desk_log {
class StatusLine;
}

namespace tavrix::desk_history {

// The chart's surface: draws the scene it was given at its own size.
class HistoryChartView : public QWidget {
public:
    explicit HistoryChartView(QWidget* parent = nullptr);

    void setScene(chart::HistoryChartScene scene);
    const chart::HistoryChartScene& scene() const { return scene_; }
    // The columns the plot has room for at the present size.
    int plotColumns() const;
    // Called after every change of size.
    std::function<void()> resized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    chart::HistoryChartScene scene_;
};

class TfrmHistory : public QWidget {
public:
    TfrmHistory(platform::Host& host, std::filesystem::path historyFile, QWidget* parent = nullptr);
    ~TfrmHistory() override;

    // The range the chart and the export take: whole days in local time, or
    // open at both ends while the window shows the whole history.
    history::Range range() const;
    history::Value value() const;
    // Whether the whole history is shown (the dates follow it).
    bool wholeHistory() const { return wholeHistory_; }
    // A read or an export is still running or its answer not yet shown.
    bool busy() const { return jobs_.busy(); }
    const std::filesystem::path& historyFile() const { return historyFile_; }

    // Reads the history again (it grew, or the window was shown).
    void refresh();

    // --- handlers ---
    void FormShow();
    void ButtonWholeClick();
    void ButtonExportClick();
    void DateChange();
    void ComboValueChange();

    // --- controls ---
    QLabel* LabelFrom = nullptr;
    QDateEdit* DateFrom = nullptr;
    QLabel* LabelTo = nullptr;
    QDateEdit* DateTo = nullptr;
    QPushButton* ButtonWhole = nullptr;
    QLabel* LabelValue = nullptr;
    QComboBox* ComboValue = nullptr;
    QPushButton* ButtonExport = nullptr;
    QLabel* LabelState = nullptr;       // a missing or damaged history, an empty range
    HistoryChartView* Chart = nullptr;
    desk_log::StatusLine* StatusText = nullptr;
    QTimer* ResizeWait = nullptr;       // one read after a burst of resizes

    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void showAnswer(const ChartAnswer& answer, history::Value value);
    void showDates(std::int64_t fromUtc, std::int64_t toUtc);
    void status(const std::string& text);
    std::string chartTitle() const;

    void showChart(bool visible);

    platform::Host& host_;
    std::filesystem::path historyFile_;
    QVBoxLayout* layout_ = nullptr;
    bool wholeHistory_ = true;
    BackgroundJobs jobs_;
};

} // namespace tavrix::desk_history
