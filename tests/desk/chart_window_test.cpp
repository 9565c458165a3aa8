// The chart window after a download: its handlers, mouse zoom and pan,
// printing to PDF and saving with the dialogs scripted, offscreen.
#include "desk_fixture.h"

#include "chart_render/chart_renderer.h"
#include "desk_log/status_line.h"
#include "desk_chart/frm_chart.h"

#include <QCheckBox>
#include <QRadioButton>

#include <cerrno>
#include <cstring>

namespace tavrix::test {
namespace {

using chart::ChartValue;
using platform::MsgIcon;
namespace fs = std::filesystem;

// The window's texts and fine-zoom steps come from the chart model; where a
// check needs the model's own results it says so.
bool modelTexts()
{
    // True when the chart model supplies real texts; checks that need the model's exact texts or
    // point counts return early when it does not.
    return *chart::valueTexts(ChartValue::Rate).titleLine != '\0';
}
bool modelFineZoom()
{
    // True when one plus step counts as one step in the model's fine zoom, the condition for the
    // exact step and percent checks.
    chart::FineZoom z;
    z.plus();
    return z.steps() == 1;
}

bool sameSpan(const chart::Span& a, const chart::Span& b)
{
    // Relative tolerance of 1e-9 scaled by 1 + |value|: at 1000 a difference up to about 1.0e-6
    // passes, and near zero it is about 1e-9.
    return std::abs(a.min - b.min) <= 1e-9 * (1 + std::abs(a.min)) &&
           std::abs(a.max - b.max) <= 1e-9 * (1 + std::abs(a.max));
}
::testing::AssertionResult sameView(const chart::Viewport& a, const chart::Viewport& b)
{
    // Returns an AssertionResult so that a failing EXPECT prints both viewports' ranges.
    if (sameSpan(a.x, b.x) && sameSpan(a.y, b.y))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "x [" << a.x.min << ", " << a.x.max << "] y [" << a.y.min << ", "
                                         << a.y.max << "] vs x [" << b.x.min << ", " << b.x.max << "] y ["
                                         << b.y.min << ", " << b.y.max << "]";
}

class ChartWindow : public DeskFixture {
protected:
    // Each test starts with a downloaded evaluation and the chart window open, with printer set-up
    // scripted and the host's boxes from the download cleared.
    void SetUp() override
    {
        DeskFixture::SetUp();
        start(true);
        download();
        // At least two intervals are needed: with one, the chart window shows an error box instead
        // of a chart.
        ASSERT_GE(main().evaluationState().IntervalCount, 2);
        // Every printer set-up is counted; the test's `setup`, if set, then plays the dialog on
        // the real QPrinter.
        chart().printerSetup = [this](QPrinter& printer, QWidget* parent) {
            ++printerSetups;
            if (setup)
                setup(printer, parent);
        };
        // Boxes left from the download are dropped, so a test sees only those the chart window
        // shows.
        host.clear();
        main().Button7Click();
        ASSERT_TRUE(chart().isVisible());
    }
    desk_chart::TfrmChart& chart() { return *windows->frmChart; }
    const chart::ChartScene& scene() { return chart().Chart1->scene(); }
    std::string caption() { return chart().windowTitle().toStdString(); }
    std::string name() { return main().state().gTextFileName; }
    std::string edit() { return chart().Edit1->text().toStdString(); }
    std::string status() { return chart().statusText().toStdString(); }
    // Runs the zoom animation to its end; the number of steps it took.
    int finishAnimation()
    {
        int steps = 0;
        // Steps the zoom animation by hand; the limit of 100 ends the loop if it never stops, and
        // the step count is compared with kZoomSteps.
        while (chart().Chart1->animating() && steps < 100) {
            chart().Chart1->stepAnimation();
            ++steps;
        }
        return steps;
    }

    // What the scripted printer set-up does after it is counted; empty leaves the printer
    // unchanged.
    std::function<void(QPrinter&, QWidget*)> setup;
};

TEST_F(ChartWindow, OpeningShowsTheDataOfTheMainWindowsEvaluation)
{
    EXPECT_TRUE(host.boxes().empty());
    // The main window hides while the chart is open; closing the chart shows it again.
    EXPECT_FALSE(main().isVisible());
    EXPECT_EQ(caption(), "3-D Bargraph " + name());
    EXPECT_EQ(scene().titleLine1, name());
    EXPECT_EQ(chart().titleLine2(), chart::valueTexts(ChartValue::Rate).titleLine);
    EXPECT_EQ(scene().axisTitle, "Rate  [cps]");
    EXPECT_TRUE(scene().threeD);
    EXPECT_FALSE(chart().Chart1->zoom());
    // The panel is 801 by 703 pixels, the same size a saved picture gets below.
    EXPECT_EQ(chart().Chart1->size(), QSize(801, 703));
    if (!modelTexts())
        return;
    EXPECT_EQ(chart().titleLine2(), "Tavrix 'Rate' over 'Time'");
    EXPECT_EQ(scene().points.size(), static_cast<std::size_t>(main().evaluationState().IntervalCount));
    // With no fine-zoom steps the edit shows "+/-0".
    EXPECT_EQ(edit(), "+/-0");
}

// A later opening tells the kept choices, not the first ones: a caption
// saying 3-D over a 2-D chart of the counts would be wrong.
TEST_F(ChartWindow, ALaterOpeningFollowsTheKeptChoices)
{
    // RadioButton1 picks 2-D and RadioButton4 the counts; the window is then closed and reopened
    // through the main window's button.
    chart().RadioButton1->click();
    chart().RadioButton4->click();
    chart().But_Schliessen->click();
    ASSERT_TRUE(main().isVisible());
    main().Button7Click();

    EXPECT_EQ(caption(), "2-D Bar Graph " + name());
    EXPECT_EQ(chart().titleLine2(), chart::valueTexts(ChartValue::Counts).titleLine);
    EXPECT_EQ(scene().titleLine2, chart().titleLine2());
    EXPECT_FALSE(scene().threeD);
    EXPECT_EQ(scene().value, ChartValue::Counts);
    EXPECT_TRUE(chart().RadioButton1->isChecked());
    EXPECT_TRUE(chart().RadioButton4->isChecked());
}

TEST_F(ChartWindow, OneRowShowsTheErrorAndAnEmptyChartTwoRowsDraw)
{
    // With a single interval, any redraw, here the one after choosing another value, shows the
    // Error box and leaves the scene empty.
    main().evaluationState().IntervalCount = 1;
    chart().RadioButton5->click();
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), "The amount of data-sets is not enough\nto show an adequate display !");
    EXPECT_TRUE(scene().points.empty());
    EXPECT_TRUE(chart().isVisible());
    // The buttons keep working; every redraw tells it again.
    chart().CheckBox3->click();
    // A further redraw adds a second box, since the error is shown on each redraw, not just once.
    EXPECT_EQ(captions().size(), 2u);

    host.clear();
    main().evaluationState().IntervalCount = 2;
    // With two intervals again the redraw shows no box.
    chart().CheckBox3->click();
    EXPECT_TRUE(host.boxes().empty());
    if (modelTexts()) {
        EXPECT_EQ(scene().points.size(), 2u);
    }
}

TEST_F(ChartWindow, FineZoomCountsClicksAndZoomsTheView)
{
    // The view before any zoom, to compare against after resetting.
    const chart::Viewport full = chart().Chart1->shownView();
    for (int i = 0; i < 5; ++i)
        chart().BitBtn1->click();
    // The edit shows the FineZoom text, and the panel zooms only when the percent differs from
    // 100.
    EXPECT_EQ(edit(), chart().gFineZoom.editText());
    EXPECT_EQ(chart().Chart1->zoom().has_value(), chart().gFineZoom.percent() != 100.0);
    // One step back and then "no zoom" must return to the unzoomed full view.
    chart().BitBtn2->click();
    chart().But_NoZoom->click();
    EXPECT_FALSE(chart().Chart1->zoom());
    EXPECT_TRUE(sameView(chart().Chart1->shownView(), full));
    if (!modelFineZoom())
        return;
    EXPECT_EQ(edit(), "+/-0");
    EXPECT_EQ(chart().gFineZoom.steps(), 0);

    // Every redraw applies the percent zoom to the view it finds, so each
    // click zooms a little further than the one before.
    chart::FineZoom zoom;
    // Each click's redraw applies the current total percent to the view already zoomed, so the
    // expected view is built by applying percentZoom cumulatively, once per click.
    chart::Viewport expected = full;
    for (int i = 0; i < 5; ++i) {
        chart().BitBtn1->click();
        zoom.plus();
        expected = chart::percentZoom(expected, zoom.percent());
    }
    EXPECT_TRUE(sameView(chart().Chart1->shownView(), expected));
    EXPECT_EQ(edit(), "5");
    // The percents come from the model's FineZoom: five steps give 100.25 and stepping back to
    // four gives 99.95.
    EXPECT_NEAR(chart().gFineZoom.percent(), 100.25, 1e-9);
    chart().BitBtn2->click();
    EXPECT_EQ(edit(), "4");
    EXPECT_NEAR(chart().gFineZoom.percent(), 99.95, 1e-9);

    // After a reset, eighty steps show "80" in the edit and give 102.05 percent.
    chart().But_NoZoom->click();
    for (int i = 0; i < 80; ++i)
        chart().BitBtn1->click();
    EXPECT_EQ(edit(), "80");
    EXPECT_NEAR(chart().gFineZoom.percent(), 102.05, 1e-9);
}

// One display case: test name, whether it chooses 2-D, and the caption prefix before the file
// name.
struct DisplayCase {
    const char* label;
    bool twoD;
    const char* caption;
};

// Lets gtest print a case as its label instead of raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.label; }

class ChartDisplay : public ChartWindow, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(ChartDisplay, SwitchesTheViewAndTheCaption)
{
    const DisplayCase& c = GetParam();
    if (!c.twoD)
        chart().RadioButton1->click();   // from 2-D back to 3-D
    // A fine zoom step before switching, so the check that the switch clears the zoom has
    // something to clear.
    chart().BitBtn1->click();
    (c.twoD ? chart().RadioButton1 : chart().RadioButton2)->click();
    // The caption is the display prefix followed by the text file's name.
    EXPECT_EQ(caption(), c.caption + name());
    EXPECT_EQ(scene().threeD, !c.twoD);
    EXPECT_EQ(chart().RadioButton2->isChecked(), !c.twoD);
    EXPECT_FALSE(chart().Chart1->zoom());   // Zoom100 after the redraw
}

// The name function gives the instances readable names, TwoD and ThreeD.
INSTANTIATE_TEST_SUITE_P(, ChartDisplay,
                         ::testing::Values(DisplayCase{"TwoD", true, "2-D Bar Graph "},
                                           DisplayCase{"ThreeD", false, "3-D Bar Graph "}),
                         [](const ::testing::TestParamInfo<DisplayCase>& p) { return std::string(p.param.label); });

struct ValueCase {
    const char* label;
    ChartValue value;
    const char* title;
    const char* axis;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class ChartValues : public ChartWindow, public ::testing::WithParamInterface<ValueCase> {
protected:
    // Maps a value to its radio button: Rate to RadioButton3, Counts to RadioButton4, otherwise
    // Dose to RadioButton5.
    QRadioButton* button(ChartValue v)
    {
        return v == ChartValue::Rate ? chart().RadioButton3 : v == ChartValue::Counts ? chart().RadioButton4
                                                                                       : chart().RadioButton5;
    }
    // Maps a value to its numerics check box: Rate to CheckBox1, Counts to CheckBox2, otherwise
    // Dose to CheckBox4.
    QCheckBox* numerics(ChartValue v)
    {
        return v == ChartValue::Rate ? chart().CheckBox1 : v == ChartValue::Counts ? chart().CheckBox2
                                                                                    : chart().CheckBox4;
    }
};

TEST_P(ChartValues, SetTitlesEnableTheirNumericsAndToggleTheirMarks)
{
    const ValueCase& c = GetParam();
    // Rate is chosen when the window opens, so the test first moves to Dose to make the Rate click
    // a real change.
    if (c.value == ChartValue::Rate)
        chart().RadioButton5->click();   // from another value to the rate
    button(c.value)->click();

    // Exactly one of the three flags is set, the one for the clicked value.
    EXPECT_EQ(chart().gChartRate, c.value == ChartValue::Rate);
    EXPECT_EQ(chart().gChartCounts, c.value == ChartValue::Counts);
    EXPECT_EQ(chart().gChartDose, c.value == ChartValue::Dose);
    EXPECT_EQ(scene().value, c.value);
    EXPECT_EQ(scene().titleLine1, name());
    EXPECT_EQ(scene().titleLine2, chart::valueTexts(c.value).titleLine);
    EXPECT_EQ(scene().axisTitle, chart::valueTexts(c.value).axisTitle);
    for (ChartValue v : {ChartValue::Rate, ChartValue::Counts, ChartValue::Dose}) {
        EXPECT_EQ(button(v)->isChecked(), v == c.value);
        // Only the chosen value's numerics box can be clicked; all three start ticked.
        EXPECT_EQ(numerics(v)->isEnabled(), v == c.value);
        EXPECT_TRUE(numerics(v)->isChecked());
    }
    EXPECT_TRUE(scene().showMarks);
    // Unticking the chosen value's box hides its marks; switching to another value and back shows
    // that each value keeps its own mark choice.
    numerics(c.value)->click();
    EXPECT_FALSE(scene().showMarks);
    // The other series keep their marks.
    const ChartValue other = c.value == ChartValue::Rate ? ChartValue::Dose : ChartValue::Rate;
    button(other)->click();
    EXPECT_TRUE(scene().showMarks);
    button(c.value)->click();
    EXPECT_FALSE(scene().showMarks);
    numerics(c.value)->click();
    EXPECT_TRUE(scene().showMarks);

    if (modelTexts()) {
        EXPECT_EQ(scene().titleLine2, c.title);
        EXPECT_EQ(scene().axisTitle, c.axis);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ChartValues,
    ::testing::Values(ValueCase{"Rate", ChartValue::Rate, "Tavrix 'Rate' over 'Time'", "Rate [cps] Counts per second"},
                      ValueCase{"Counts", ChartValue::Counts, "Tavrix 'Counts' over 'Time'", "Counts"},
                      ValueCase{"Dose", ChartValue::Dose, "Tavrix 'Dose' over 'Time'", "Dose, microSievert per hour"}),
    [](const ::testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.label); });

TEST_F(ChartWindow, DateFormatBoxRedrawsWithoutUndoingTheZoom)
{
    // One fine step before the date box is toggled: the redraw keeps both the edit's step count
    // and the zoom.
    chart().BitBtn1->click();
    const std::string clicks = edit();
    chart().CheckBox3->click();
    // The date box switches the scene between month-day-year and the default date order.
    EXPECT_TRUE(scene().monthDayYear);
    EXPECT_EQ(edit(), clicks);
    EXPECT_EQ(chart().Chart1->zoom().has_value(), chart().gFineZoom.percent() != 100.0);
    chart().CheckBox3->click();
    EXPECT_FALSE(scene().monthDayYear);
}

TEST_F(ChartWindow, HintLabelHidesOnClickAndShowsOnActivation)
{
    // The hint label shows after opening; clicking it hides it until the window is activated
    // again.
    EXPECT_TRUE(chart().Label4->isVisible());
    QTest::mouseClick(chart().Label4, Qt::LeftButton);
    EXPECT_FALSE(chart().Label4->isVisible());
    chart().FormActivate();
    EXPECT_TRUE(chart().Label4->isVisible());
}

TEST_F(ChartWindow, HintTimerAlternatesTextsAndColours)
{
    // The hint timer is already running after opening and fires every 2000 ms.
    EXPECT_TRUE(chart().Timer1->isActive());
    EXPECT_EQ(chart().Timer1->interval(), 2000);
    // The click hides the label first, and the ticks below change its text and colour without
    // showing it again.
    chart().Label4Click();
    struct Tick {
        const char* text;
        Qt::GlobalColor colour;
    };
    const Tick ticks[] = {{"Hold left mouse-butten and zoom in from left/above to right/down", Qt::red},
                          {"Hold left mouse-butten and zoom out from right/down to left/above", Qt::blue},
                          {"Hold left mouse-butten and zoom in from left/above to right/down", Qt::red}};
    for (const Tick& t : ticks) {
        // Called directly, so the test need not wait two seconds per tick.
        chart().Timer1Timer();
        EXPECT_EQ(chart().Label4->text().toStdString(), t.text);
        EXPECT_EQ(chart().Label4->palette().color(QPalette::WindowText), QColor(t.colour));
        // The whole text shows.
        EXPECT_GE(chart().Label4->width(), chart().Label4->sizeHint().width());
    }
    EXPECT_FALSE(chart().Label4->isVisible());   // the timer leaves it hidden
}

TEST_F(ChartWindow, CloseWindowShowsTheMainWindow)
{
    chart().But_Schliessen->click();
    EXPECT_FALSE(chart().isVisible());
    EXPECT_TRUE(main().isVisible());
}

// One print entry: whether it prints only the chart, the information box text, and the status line
// after success and after failure.
struct PrintCase {
    const char* label;
    bool chartOnly;
    const char* box;
    const char* printed;
    const char* notPrinted;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.label; }

class ChartPrinting : public ChartWindow, public ::testing::WithParamInterface<PrintCase> {
protected:
    // ChartOnly triggers NurChart1, Report triggers Formulargesamt1.
    void print() { (GetParam().chartOnly ? chart().NurChart1 : chart().Formulargesamt1)->trigger(); }
    void cancelSetup()
    {
        // The printer set-up then plays a cancelled dialog, which leaves the printer as it was.
        setup = cancelledPrintSetup();
    }
    void chooseFile(const fs::path& file)
    {
        setup = pdfPrintSetup(file);
    }
};

TEST_P(ChartPrinting, PrintsAPageAfterTheSetUpWhateverItsAnswer)
{
    const PrintCase& c = GetParam();
    const fs::path first = dir.path() / "first.pdf";
    chooseFile(first);
    print();
    // Each print first runs the printer set-up once.
    EXPECT_EQ(printerSetups, 1);
    EXPECT_EQ(status(), c.printed);
    ASSERT_EQ(captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ(lastBoxText(), c.box);
    // The printout lands in the chosen PDF as one page; the hint label stays hidden after
    // printing.
    EXPECT_EQ(pdfPages(first), 1);
    EXPECT_FALSE(chart().Label4->isVisible());

    // Cancelled: printing goes ahead with the printer as it was set up.
    fs::remove(first);
    // The cancelled set-up keeps first.pdf as the output, so the print writes that file again
    // after its removal.
    cancelSetup();
    print();
    EXPECT_EQ(status(), c.printed);
    EXPECT_EQ(pdfPages(first), 1);

    const fs::path second = dir.path() / "second.pdf";
    // A new choice of file takes effect for the next print.
    chooseFile(second);
    print();
    EXPECT_EQ(pdfPages(second), 1);
}

TEST_P(ChartPrinting, APrintThatCannotBeWrittenIsNotCalledPrinted)
{
    const PrintCase& c = GetParam();
    // The folder does not exist, so the print cannot be written: Error box and the failure status;
    // the next print to a writable path succeeds.
    chooseFile(dir.path() / "missing" / "out.pdf");
    print();
    EXPECT_EQ(status(), c.notPrinted);
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);

    chooseFile(dir.path() / "out.pdf");
    print();
    EXPECT_EQ(status(), c.printed);
    EXPECT_EQ(pdfPages(dir.path() / "out.pdf"), 1);
}

// The set-up dialog's print-to-file default stays with the printer; a print
// there takes the next free name and never replaces a file.
TEST_P(ChartPrinting, ThePrintToFileDefaultNeverReplacesAFile)
{
    const PrintCase& c = GetParam();
    // The chosen name already holds a file, so the print goes to "print-1.pdf", the status line
    // names that path and the original content stays.
    const fs::path taken = dir.path() / "print.pdf";
    writeFile(taken, "the user's own");
    chooseFile(taken);
    print();
    const fs::path next = dir.path() / "print-1.pdf";
    EXPECT_EQ(status(), std::string(c.printed) + " Pages saved as " + next.string());
    EXPECT_EQ(pdfPages(next), 1);
    EXPECT_EQ(readFile(taken), "the user's own");
}

INSTANTIATE_TEST_SUITE_P(, ChartPrinting,
                         ::testing::Values(PrintCase{"ChartOnly", true, "Print Graph .... ",
                                                     "   Graph has been printed   ...", "Unable to print the graph !"},
                                           PrintCase{"Report", false, "Print page .... ", "     Page was printed ...",
                                                     "Unable to print the page !"}),
                         [](const ::testing::TestParamInfo<PrintCase>& p) { return std::string(p.param.label); });

TEST_F(ChartWindow, AdjustPrinterOnlySetsUp)
{
    // The printer set-up entry runs the set-up alone: no box and no status text.
    chart().Druckereinrichten1->trigger();
    EXPECT_EQ(printerSetups, 1);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(status(), "");
}

struct SaveCase {
    const char* label;
    // A pointer to the window's QAction member, so each case triggers its own menu entry through
    // `chart().*item`.
    QAction* desk_chart::TfrmChart::*item;
    chart::PictureFormat format;
    const char* title;
    const char* filter;
    const char* extension;
    // The three-letter extension defaultSaveName puts on the text file's name for the dialog's
    // initial name.
    const char* ext3;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.label; }

class ChartSaving : public ChartWindow, public ::testing::WithParamInterface<SaveCase> {
protected:
    void save() { (chart().*(GetParam().item))->trigger(); }
};

TEST_P(ChartSaving, CancelledTellsItAndWritesNothing)
{
    const SaveCase& c = GetParam();
    // Scripts the next file dialog to be cancelled.
    host.fileNext(std::nullopt);
    save();
    // The host records each file dialog it was asked for, with its kind, title, filter, default
    // extension and initial name.
    ASSERT_EQ(host.requests.size(), 1u);
    const platform::FileDialogRequest& r = host.requests[0];
    EXPECT_EQ(r.kind, platform::FileDialogRequest::Kind::Save);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.filter, c.filter);
    EXPECT_EQ(r.defaultExtension, c.extension);
    EXPECT_EQ(r.initialName, chart::defaultSaveName(name(), c.ext3));
    ASSERT_EQ(captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ(lastBoxText(), "Saving of Graph has been interrupted !\n");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Information);
    EXPECT_EQ(status(), "");
    if (modelTexts()) {
        ASSERT_GT(name().size(), 4u);
        // The initial name replaces the text file name's last three characters, e.g. "data.txt"
        // becomes "data.BMP".
        EXPECT_EQ(r.initialName, name().substr(0, name().size() - 3) + c.ext3);
    }
}

TEST_P(ChartSaving, WritesThePictureOrTellsWhyNot)
{
    const SaveCase& c = GetParam();
    const fs::path file = dir.path() / (std::string("graph.") + c.ext3);
    host.fileNext(file.string());
    save();
    // Whether this build writes the format decides the branch: a written file with the status
    // line, or an Error box naming the path and no status.
    if (fs::exists(file)) {
        EXPECT_TRUE(host.boxes().empty());
        EXPECT_EQ(status(), "    Save Graph as file  : " + file.string());
        EXPECT_GT(fs::file_size(file), 0u);
    } else {
        ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
        EXPECT_NE(lastBoxText().find(file.string()), std::string::npos) << lastBoxText();
        EXPECT_EQ(status().find("Save Graph as file"), std::string::npos);
    }
}

TEST_P(ChartSaving, SavesTheShownChartAndReportsFailures)
{
    const SaveCase& c = GetParam();
    struct Call {
        fs::path path;
        chart::PictureFormat format;
        QSize size;
    };
    std::vector<Call> calls;
    int error = 0;
    // Replaces the real saving: paints the chart into an image of the asked size, records the call
    // and returns `error` as the result, 0 meaning success.
    chart().savePicture = [&](const fs::path& path, chart::PictureFormat format, QSize size,
                              const std::function<void(QPainter&, const QRectF&)>& paint) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), size));
        calls.push_back({path, format, size});
        return platform::FileResult{error};
    };
    const std::string file = (dir.path() / "chosen.pic").string();
    host.fileNext(file);
    save();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, file);
    EXPECT_EQ(calls[0].format, c.format);
    // The picture takes the chart panel's own size, 801 by 703.
    EXPECT_EQ(calls[0].size, QSize(801, 703));
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(status(), "    Save Graph as file  : " + file);

    // A save that fails with ENOSPC shows an Error box naming the file and the system's text for
    // that error, and no status line.
    error = ENOSPC;
    host.fileNext(file);
    save();
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
    EXPECT_NE(lastBoxText().find(file), std::string::npos);
    EXPECT_NE(lastBoxText().find(std::strerror(ENOSPC)), std::string::npos) << lastBoxText();
    EXPECT_EQ(status().find("Save Graph as file"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    , ChartSaving,
    ::testing::Values(SaveCase{"Bitmap", &desk_chart::TfrmChart::GanzeSeitealsBitmapFile1, chart::PictureFormat::Bmp,
                               "Safe graph as 'Windows Bitmapped File' (.bmp)", "Bitmaps (*.bmp)|*.BMP", "*.bmp",
                               "BMP"},
                      SaveCase{"Metafile", &desk_chart::TfrmChart::GanzeSeitealsMetaFile1, chart::PictureFormat::Wmf,
                               "Save graph as 'Windows-Meta-File' (.wmf)", "Bitmaps (*.wmf)|*.WMF", "*.wmf", "WMF"},
                      SaveCase{"Png", &desk_chart::TfrmChart::GanzeSeitealsPngFile1, chart::PictureFormat::Png,
                               "Save graph as 'Portable Network Graphics' (.png)", "Pictures (*.png)|*.PNG", "*.png",
                               "PNG"},
                      SaveCase{"Svg", &desk_chart::TfrmChart::GanzeSeitealsSvgFile1, chart::PictureFormat::Svg,
                               "Save graph as 'Scalable Vector Graphics' (.svg)", "Pictures (*.svg)|*.SVG", "*.svg",
                               "SVG"}),
    [](const ::testing::TestParamInfo<SaveCase>& p) { return std::string(p.param.label); });

// Mouse zoom and pan, with the renderer's own mapping of pixels to values.
class ChartMouse : public ChartWindow {
protected:
    desk_chart::ChartPanel& panel() { return *chart().Chart1; }
    // The plot rectangle as the renderer lays it out in the panel, so the mouse points below fall
    // on the plot.
    QRectF plot() { return chart::ChartRenderer::plotRect(panel().area(), panel().shownScene()); }
    void drag(Qt::MouseButton button, QPoint from, QPoint to)
    {
        // Press, a move halfway, a move to the end and release, so the panel sees a drag and not a
        // click.
        QTest::mousePress(&panel(), button, {}, from);
        QTest::mouseMove(&panel(), (from + to) / 2);
        QTest::mouseMove(&panel(), to);
        QTest::mouseRelease(&panel(), button, {}, to);
    }
};

TEST_F(ChartMouse, DragDownRightZoomsInSixteenStepsAndBackUndoes)
{
    const chart::Viewport full = panel().shownView();
    const QRectF p = plot();
    // From 25 % across and 20 % down to 60 % across and 70 % down: a drag down and to the right,
    // which zooms in.
    const QPoint from = (p.topLeft() + QPointF(p.width() * 0.25, p.height() * 0.2)).toPoint();
    const QPoint to = (p.topLeft() + QPointF(p.width() * 0.6, p.height() * 0.7)).toPoint();
    // The view the renderer maps the dragged rectangle to, which the zoom must reach when the
    // animation ends.
    const chart::Viewport expected =
        chart::ChartRenderer::viewForPixels(panel().area(), panel().shownScene(), QRectF(QRect(from, to)));
    drag(Qt::LeftButton, from, to);
    // The zoom is animated by a timer; finishAnimation runs it by hand and expects kZoomSteps
    // steps.
    EXPECT_TRUE(panel().animating());
    EXPECT_TRUE(panel().animationTimer()->isActive());
    EXPECT_EQ(finishAnimation(), desk_chart::ChartPanel::kZoomSteps);
    EXPECT_FALSE(panel().animationTimer()->isActive());
    EXPECT_TRUE(sameView(panel().shownView(), expected));
    if (modelTexts()) {
        EXPECT_LT(panel().shownView().x.max - panel().shownView().x.min, full.x.max - full.x.min);
        EXPECT_LT(panel().shownView().y.max - panel().shownView().y.min, full.y.max - full.y.min);
    }

    // Up and to the left: back to the automatic range.
    drag(Qt::LeftButton, to, from);
    // Dragging back up and left runs a full animation too and leaves no zoom, back at the full
    // view.
    EXPECT_EQ(finishAnimation(), desk_chart::ChartPanel::kZoomSteps);
    EXPECT_FALSE(panel().zoom());
    EXPECT_TRUE(sameView(panel().shownView(), full));
}

TEST_F(ChartMouse, RightButtonPans)
{
    const QRectF p = plot();
    const QPoint from = p.center().toPoint();
    // The expected view is the plot rectangle shifted by the opposite of the mouse move, so the
    // content follows the mouse.
    const QPoint by(60, -40);
    const chart::Viewport expected =
        chart::ChartRenderer::viewForPixels(panel().area(), panel().shownScene(), p.translated(-QPointF(by)));
    drag(Qt::RightButton, from, from + by);
    // Panning takes effect at once, without the zoom animation.
    EXPECT_FALSE(panel().animating());
    EXPECT_TRUE(sameView(panel().shownView(), expected));
    if (modelTexts()) {
        // Moved to the right and down: earlier times and higher values show.
        EXPECT_LT(panel().shownView().x.min, chart::autoRange(panel().scene().points).x.min);
    }
    // "No zoom" also clears a pan.
    chart().But_NoZoom->click();
    EXPECT_FALSE(panel().zoom());
}

} // namespace
} // namespace tavrix::test
