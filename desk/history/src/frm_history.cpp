/*
 * Shows a chart of the stored history over a chosen day range or over the whole history, and
 * exports that range to a file. TfrmHistory builds a query from four things: the date edits, the
 * value combo and the chart's current column count. It posts the query as a background job. When
 * the answer arrives, it either builds a scene for HistoryChartView or shows a text in the chart's
 * place. Every change of dates, value or size ends in refresh(). The flag wholeHistory_ decides
 * both what range() returns and whether the answer's span is written back into the date edits.
 */
#include "desk_history/frm_history.h"

#include "desk_log/status_line.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrix::desk_history {

namespace {

// Background jobs of this tag replace each other: only the last chart asked
// for is read.
constexpr int kChartJob = 1;
// A burst of resizes (a window edge dragged) is read once, this long after
// its last step.
constexpr int kResizeWaitMs = 150;

// Rate has no return inside the switch and falls through to the one after it, so any value that is
// neither Counts nor Dose draws as a rate.
chart::ChartValue chartValue(history::Value value)
{
    switch (value) {
    case history::Value::Counts: return chart::ChartValue::Counts;
    case history::Value::Dose: return chart::ChartValue::Dose;
    case history::Value::Rate: break;
    }
    return chart::ChartValue::Rate;
}

// Gives yyyy-MM-dd, the same form as the date edits' display format; the status line and the chart
// title use it.
std::string dateText(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

// QDateTime::fromSecsSinceEpoch reads the seconds in local time, so the day returned is the local
// calendar day the date edits would show.
QDate localDate(std::int64_t utc) { return QDateTime::fromSecsSinceEpoch(utc).date(); }

// Local midnight at the start of the day, in UTC seconds; range() uses it for both ends of a day
// range.
std::int64_t localMidnight(const QDate& date) { return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch(); }

} // namespace

// ------------------------------------------------------------ the chart's surface

HistoryChartView::HistoryChartView(QWidget* parent) : QWidget(parent)
{
    // plotColumns() is derived from the widget's size, so this floor also bounds how few columns a
    // query can ask for.
    setMinimumSize(320, 200);
    // Tells Qt that the widget paints all of its own pixels, so no background is erased before
    // each paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistoryChartView::setScene(chart::HistoryChartScene scene)
{
    // The scene is taken by value and moved in; update() only schedules a repaint, so several
    // scenes set in one turn of the event loop paint once.
    scene_ = std::move(scene);
    update();
}

// refresh() asks the history for exactly this many columns, so a new widget width means a new
// query.
int HistoryChartView::plotColumns() const { return chart::historyPlotColumns(size()); }

void HistoryChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    chart::paintHistoryChart(painter, QRectF(rect()), scene_);
}

void HistoryChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // resized is an optional callback; TfrmHistory sets it to restart ResizeWait.
    if (resized)
        resized();
}

// ------------------------------------------------------------ the window

TfrmHistory::TfrmHistory(platform::Host& host, std::filesystem::path historyFile, QWidget* parent)
    : QWidget(parent), host_(host), historyFile_(std::move(historyFile))
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("History"));
    buildControls();
    resize(960, 600);
}

TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::buildControls()
{
    // Sets the object name and returns the same pointer with its own type, so each control is
    // made, named and stored in one line.
    auto named = [](auto* control, const char* name) {
        control->setObjectName(QString::fromUtf8(name));
        return control;
    };
    LabelFrom = named(new QLabel(QStringLiteral("&From:"), this), "LabelFrom");
    DateFrom = named(new QDateEdit(this), "DateFrom");
    LabelTo = named(new QLabel(QStringLiteral("&To:"), this), "LabelTo");
    DateTo = named(new QDateEdit(this), "DateTo");
    // Both edits start on today, so until the user picks dates the range is the current local day.
    for (QDateEdit* edit : {DateFrom, DateTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
    }
    // The buddy lets the & shortcut in the label's text move the focus to the edit.
    LabelFrom->setBuddy(DateFrom);
    LabelTo->setBuddy(DateTo);
    ButtonWhole = named(new QPushButton(QStringLiteral("&Whole history"), this), "ButtonWhole");
    LabelValue = named(new QLabel(QStringLiteral("&Value:"), this), "LabelValue");
    ComboValue = named(new QComboBox(this), "ComboValue");
    // In the order of history::Value.
    ComboValue->addItems({QStringLiteral("Count rate"), QStringLiteral("Counts"), QStringLiteral("Dose rate")});
    LabelValue->setBuddy(ComboValue);
    ButtonExport = named(new QPushButton(QStringLiteral("&Export…"), this), "ButtonExport");

    // LabelState stays hidden until an answer has no chart or holds no intervals; showAnswer and
    // showChart switch it on and off.
    LabelState = named(new QLabel(this), "LabelState");
    LabelState->setTextFormat(Qt::PlainText);
    LabelState->setWordWrap(true);
    LabelState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelState->hide();
    Chart = named(new HistoryChartView(this), "Chart");
    StatusText = named(new desk_log::StatusLine(this), "StatusText");

    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelFrom, DateFrom, LabelTo, DateTo, ButtonWhole})
        top->addWidget(w);
    top->addSpacing(24);
    top->addWidget(LabelValue);
    top->addWidget(ComboValue);
    top->addStretch(1);
    top->addWidget(ButtonExport);
    layout_ = new QVBoxLayout(this);
    layout_->addLayout(top);
    layout_->addWidget(LabelState);
    layout_->addWidget(Chart, 1);
    layout_->addWidget(StatusText);

    // ResizeWait is single-shot and restarted by each resize, so dragging a window edge leads to
    // one refresh, kResizeWaitMs after the last step.
    ResizeWait = new QTimer(this);
    ResizeWait->setObjectName(QStringLiteral("ResizeWait"));
    ResizeWait->setSingleShot(true);
    ResizeWait->setInterval(kResizeWaitMs);
    connect(ResizeWait, &QTimer::timeout, this, [this] { refresh(); });
    // Resizes while the window is hidden, such as the first layout, start nothing; FormShow
    // refreshes once the window is shown.
    Chart->resized = [this] {
        if (isVisible())
            ResizeWait->start();
    };
    // Any date change leaves whole-history mode through DateChange; showDates blocks these signals
    // so that writing the history's span into the edits does not count as a choice.
    connect(DateFrom, &QDateEdit::dateChanged, this, [this] { DateChange(); });
    connect(DateTo, &QDateEdit::dateChanged, this, [this] { DateChange(); });
    connect(ComboValue, &QComboBox::currentIndexChanged, this, [this] { ComboValueChange(); });
    connect(ButtonWhole, &QPushButton::clicked, this, [this] { ButtonWholeClick(); });
    connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
}

history::Range TfrmHistory::range() const
{
    // In whole-history mode a default-constructed Range is returned. Otherwise both ends are
    // included. For From and To on the same day with midnight M, the range runs from M to (M +
    // 86400) − 1 = M + 86399, on a day of 24 hours.
    if (wholeHistory_)
        return {};
    // Both ends included: from the first day's midnight to the second
    // before the midnight after the last day.
    return history::Range{localMidnight(DateFrom->date()), localMidnight(DateTo->date().addDays(1)) - 1,
                          std::nullopt};
}

history::Value TfrmHistory::value() const
{
    // The clamp keeps the cast inside the three combo entries; an index of −1, meaning no current
    // item, becomes entry 0.
    return static_cast<history::Value>(std::clamp(ComboValue->currentIndex(), 0, 2));
}

QString TfrmHistory::statusText() const { return StatusText->status(); }

void TfrmHistory::status(const std::string& text) { StatusText->setStatus(QString::fromStdString(text)); }

void TfrmHistory::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only when the program shows the window, not when the user restores it.
    if (!event->spontaneous())
        FormShow();
}

void TfrmHistory::FormShow()
{
    // Not the first date edit: a selected year looks like a choice made.
    ComboValue->setFocus();
    refresh();
}

void TfrmHistory::refresh()
{
    // A reversed range is refused before any job is posted, and the chart keeps its last scene.
    // Whole-history mode skips this check because the edits then only display the span.
    if (!wholeHistory_ && DateTo->date() < DateFrom->date()) {
        status("The range ends before it begins: choose a later 'To' date.");
        return;
    }
    // Everything the job needs is copied into its lambda, so the job reads no controls.
    const std::filesystem::path file = historyFile_;
    const history::Range r = range();
    const history::Value v = value();
    const int columns = Chart->plotColumns();
    status("Reading the history ....");
    // Jobs tagged kChartJob replace one another, so only the newest refresh is drawn. The answer
    // is drawn with the value v captured here, not with whatever the combo shows when the answer
    // arrives.
    jobs_.post<ChartAnswer>([file, r, v, columns] { return queryColumns(file, r, v, columns); },
                            [this, v](ChartAnswer answer) { showAnswer(answer, v); }, kChartJob);
}

void TfrmHistory::showAnswer(const ChartAnswer& answer, history::Value value)
{
    chart::HistoryChartScene scene;
    scene.value = chartValue(value);
    // Missing and Problem both hide the chart and put answer.text in LabelState. The scene set
    // here is empty apart from its value kind.
    if (answer.state != ChartAnswer::State::Ready) {
        LabelState->setText(QString::fromStdString(answer.text));
        Chart->setScene(std::move(scene));
        showChart(false);
        status(answer.state == ChartAnswer::State::Missing ? "No history yet." : "The history cannot be read.");
        return;
    }
    // The total of intervals over all columns decides the note below. Zero intervals still draws
    // the chart, with its columns but without data.
    std::size_t intervals = 0;
    for (const history::Column& c : answer.columns) {
        scene.columns.push_back(chart::HistoryColumn{c.fromUtc, c.toUtc, c.intervals, c.min, c.mean, c.max});
        intervals += c.intervals;
    }
    // In whole-history mode, the span of the returned columns is written into the date edits. One
    // second is taken off the end, so a span ending exactly at a local midnight shows the day
    // before it, matching range()'s inclusive end.
    if (!answer.columns.empty()) {
        scene.fromUtc = answer.columns.front().fromUtc;
        scene.toUtc = answer.columns.back().toUtc;
        if (wholeHistory_)
            showDates(scene.fromUtc, scene.toUtc - 1);
    }
    // The title is built after showDates, so in whole-history mode it names the history's own
    // first and last days.
    scene.title = chartTitle();
    Chart->setScene(std::move(scene));
    showChart(true);
    LabelState->setVisible(intervals == 0);
    LabelState->setText(intervals == 0 ? QStringLiteral("The history holds no intervals in this range.") : QString());
    status(std::to_string(intervals) + (intervals == 1 ? " interval" : " intervals") + " from "
           + dateText(DateFrom->date()) + " to " + dateText(DateTo->date()) + ".");
}

// Without a history the window shows only what to do, at the top of the
// room the chart had.
void TfrmHistory::showChart(bool visible)
{
    // With the chart hidden, LabelState takes all the stretch and aligns to the top, so its text
    // sits where the chart was. With the chart shown, LabelState gets no stretch and sits above it
    // as one block.
    Chart->setVisible(visible);
    LabelState->setAlignment(Qt::AlignLeft | (visible ? Qt::AlignVCenter : Qt::AlignTop));
    layout_->setStretchFactor(LabelState, visible ? 0 : 1);
    // Only the hidden case shows LabelState here; when the chart is visible, showAnswer decides
    // whether the label shows.
    if (!visible)
        LabelState->show();
}

// The dates of the whole history, without taking them as a range chosen.
void TfrmHistory::showDates(std::int64_t fromUtc, std::int64_t toUtc)
{
    // The blockers last until the end of the function. setDate therefore emits no dateChanged, so
    // DateChange neither clears wholeHistory_ nor posts a second query.
    const QSignalBlocker blockFrom(DateFrom), blockTo(DateTo);
    DateFrom->setDate(localDate(fromUtc));
    // The max keeps To from falling before From when toUtc − 1 is less than fromUtc.
    DateTo->setDate(localDate(std::max(fromUtc, toUtc)));
}

std::string TfrmHistory::chartTitle() const
{
    return std::string(wholeHistory_ ? "Whole history, " : "History, ") + dateText(DateFrom->date()) + " to "
           + dateText(DateTo->date());
}

void TfrmHistory::DateChange()
{
    // Picking a date by hand always leaves whole-history mode before the new query is built.
    wholeHistory_ = false;
    refresh();
}

void TfrmHistory::ComboValueChange() { refresh(); }

void TfrmHistory::ButtonWholeClick()
{
    wholeHistory_ = true;
    refresh();
}

void TfrmHistory::ButtonExportClick()
{
    const auto chosen = host_.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Save, "Export the history",
        "CSV files (*.csv)|*.csv|JSON lines (*.jsonl)|*.jsonl", "csv", "history.csv"});
    if (!chosen) {
        status("Export cancelled: nothing was written.");
        return;
    }
    const std::filesystem::path target = *chosen;
    const std::filesystem::path file = historyFile_;
    const history::Range r = range();
    // The format is chosen from the chosen file name's extension, not from the filter that was
    // selected in the dialog.
    const history::ExportFormat format = exportFormatFor(target);
    // The button stays disabled until this job's outcome arrives, so the user cannot start a
    // second export from this window meanwhile.
    ButtonExport->setEnabled(false);
    status("Exporting the history to " + target.string() + " ....");
    jobs_.post<ExportOutcome>([file, r, format, target] { return exportHistory(file, r, format, target); },
                              [this, target](ExportOutcome outcome) {
                                  ButtonExport->setEnabled(true);
                                  // A failed export is reported twice: in the status line, and in
                                  // a message box that carries outcome.error.
                                  if (!outcome.written()) {
                                      status("The history was not exported: " + target.string());
                                      host_.message("Export",
                                                    "The history could not be exported to\n" + target.string()
                                                        + "\n\n" + outcome.error,
                                                    platform::MsgIcon::Error);
                                      return;
                                  }
                                  status("History exported to " + target.string() + ".");
                              });
}

} // namespace tavrix::desk_history
