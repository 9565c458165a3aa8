// Load, save, calculate, save and print the report, the Calculation menu and
// the log window, offscreen.
#include "desk_fixture.h"

#include "evaluation/file_names.h"
#include "file_faults.h"
#include "sim/listing_builder.h"

#include <QTextCursor>

namespace tavrix::test {
namespace {

using platform::MsgAnswer;
using platform::MsgIcon;
namespace fs = std::filesystem;

// Each test runs the base SetUp, then start(true). The helpers act through the same actions and
// buttons a user presses, so every command goes through its dialog host.
class EvaluationCommands : public DeskFixture {
protected:
    void SetUp() override
    {
        DeskFixture::SetUp();
        start(true);
    }
    // create_directories also succeeds when the folder already exists, so a test may ask for the
    // same name twice. The returned path is the base for the files the test writes.
    fs::path folder(const std::string& name)
    {
        fs::create_directories(dir.path() / name);
        return dir.path() / name;
    }
    // Loads `path` through the open dialog.
    void load(const fs::path& path)
    {
        // The dialog answer is queued before the action fires, because the open dialog is asked
        // for inside trigger(); queued afterwards, it would answer the next dialog instead.
        host.fileNext(path.string());
        main().RohDatenLaden1->trigger();
    }
    // Calculate only does something while Button4 is enabled, so tests that rely on it first check
    // or set up that state.
    void calculate() { main().Button4->click(); }
    // A listing whose evaluation reports a count decoding error.
    static std::string faultyListing()
    {
        // Five ordinary counts, then the two raw bytes, then one more count. The decoding test
        // below expects this listing to be reported as an error while earlier reports stay in
        // place.
        sim::MemoryImage image;
        image.time(0, 12, 20, 11, 8);
        image.interval(sim::Interval::Hour);
        for (int i = 0; i < 5; ++i)
            image.count(1200);
        image.raw({0xB4, 0x00});
        image.count(1200);
        return sim::listingText(image);
    }
    // logControl looks up the child by name in the log window. This Memo1 is not main().Memo1,
    // which holds the loaded listing.
    std::string logText() { return logControl<QPlainTextEdit>("Memo1")->toPlainText().toStdString(); }
    // isHidden reflects only the group box's own hide flag. It stays meaningful while the log
    // window itself is closed, where isVisible would be false for every child.
    bool logGroupShown() { return !logControl<QGroupBox>("GroupBox1")->isHidden(); }
};

TEST_F(EvaluationCommands, LoadSetsTheNamesAndCopiesToTheWorkingListing)
{
    const fs::path data = folder("Data");
    const fs::path file = data / "QUIRN_2008_02_03_10-20-00.DAT";
    writeFile(file, sim::sampleListing());
    load(file);

    // No box at all: a full-length listing loads without the short-listing warning.
    EXPECT_TRUE(host.boxes().empty());
    // The filter pairs a description with its pattern, separated by '|', for data files and backup
    // files.
    EXPECT_EQ(host.requests.back().filter, "Tavrix Data Files|*.DAT|Tavrix Backup Files|*.QXD");
    EXPECT_EQ(host.requests.back().defaultExtension, "DAT");
    EXPECT_EQ(main().Label8->text(), "File : QUIRN_2008_02_03_10-20-00.DAT");
    // A load empties the report label, because no report exists for the new listing yet.
    EXPECT_EQ(main().Label9->text(), "");
    EXPECT_EQ(main().state().gRawFileName, "QUIRN_2008_02_03_10-20-00.DAT");
    // The text name is the raw name with its DAT extension replaced by TXT.
    EXPECT_EQ(main().state().gTextFileName, "QUIRN_2008_02_03_10-20-00.TXT");
    EXPECT_EQ(host.lastStatus(), "Raw-data was read  : QUIRN_2008_02_03_10-20-00.DAT");
    // The loaded file is copied under the fixed name QUIRN.DAT in its own folder, and that copy is
    // what Calculate reads.
    EXPECT_EQ(readFile(data / "QUIRN.DAT"), sim::sampleListing());
    EXPECT_EQ(main().workDir(), data);
    EXPECT_TRUE(shown(main().GroupBox3));
    EXPECT_TRUE(main().Button4->isEnabled());
    // One memo line per file line.
    const auto lines = main().Memo1->toPlainText().split(QLatin1Char('\n'));
    const std::string listing = sim::sampleListing();
    // Splitting on '\n' yields one more entry than the memo has newlines. So this equality means
    // the memo holds exactly as many lines as the listing has line ends, with no empty last line.
    EXPECT_EQ(lines.size(), std::count(listing.begin(), listing.end(), '\n'));

    // The calculation reads the copy in that folder and names the listing.
    calculate();
    EXPECT_TRUE(shown(main().GroupBox4));
    // Calculate writes the intermediate Quirn.txt and a CSV named after the raw file, both beside
    // the copy.
    EXPECT_TRUE(fs::exists(data / "Quirn.txt"));
    EXPECT_TRUE(fs::exists(data / "QUIRN_2008_02_03_10-20-00.CSV"));
    EXPECT_NE(memo(main().Memo2).find("File : QUIRN_2008_02_03_10-20-00.DAT"), std::string::npos);
    EXPECT_TRUE(logGroupShown());

    // A second load hides the results and the log.
    load(file);
    // Reloading drops the previous results: the report group, the print button, the CSV info entry
    // and the log group all go.
    EXPECT_FALSE(shown(main().GroupBox4));
    EXPECT_FALSE(shown(main().Button1));
    EXPECT_FALSE(main().InfoCSVDateien1->isEnabled());
    EXPECT_FALSE(logGroupShown());
}

TEST_F(EvaluationCommands, NamesWithShellCharactersAreCopiedAsTheyAre)
{
    const fs::path data = folder("Data");
    // Each name carries quotes, a semicolon, a $() form or an &. The content has the name
    // appended, so each iteration's copy can be told apart from the last one.
    for (const std::string name : {"a\"; touch pwned; \".DAT", "$(touch pwned).DAT", "b & del QUIRN.DAT.DAT"}) {
        writeFile(data / name, sim::sampleListing() + name);
        load(data / name);
        // The working copy matches this iteration's file byte for byte, so the copy happened for
        // every name.
        EXPECT_EQ(readFile(data / "QUIRN.DAT"), sim::sampleListing() + name) << name;
        EXPECT_EQ(main().Label8->text().toStdString(), "File : " + name);
    }
    // No file called pwned appears in either folder, so no part of a file name was run as a
    // command.
    EXPECT_FALSE(fs::exists(data / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST_F(EvaluationCommands, LoadingTheWorkingListingItselfAndAShortListing)
{
    const fs::path data = folder("Data");
    writeFile(data / "quirn.dat", sim::sampleListing());
    // The file name differs from the working listing's name only in case. Loading it must leave
    // its content as it was and raise no box.
    load(data / "quirn.dat");
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(readFile(data / "quirn.dat"), sim::sampleListing());
    EXPECT_TRUE(main().Button4->isEnabled());

    // Fewer than 129 lines: the warning, and it can be calculated all the same.
    writeFile(data / "short.DAT", "line\r\n");
    load(data / "short.DAT");
    // captions() lists only the titles of the boxes shown since the last clear, so this is exactly
    // one box.
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), "Error while reading raw-data.\nThe calculation is not reliable !");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
    EXPECT_TRUE(main().Button4->isEnabled());
    // The memo shows the line without its CR LF.
    EXPECT_EQ(memo(main().Memo1), "line");
}

TEST_F(EvaluationCommands, FailedCopyIsReportedAndTheOlderListingNotEvaluated)
{
    const fs::path data = folder("Data");
    // The older listing differs from the sample, so the check below can tell whether it was
    // overwritten.
    const std::string older = sim::clearedSampleListing();
    writeFile(data / "QUIRN.DAT", older);
    writeFile(data / "new.DAT", sim::sampleListing());
    {
        // The disk is full.
        FailingFileCalls full(FailingFileCalls::Step::Write, 1);
        load(data / "new.DAT");
    }
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(),
              "Unable to copy the raw-data to 'QUIRN.DAT' !\nThe calculation is not possible.\nNo space left on device");
    // The earlier working listing is untouched, so a failed copy never leaves a partly written
    // QUIRN.DAT.
    EXPECT_EQ(readFile(data / "QUIRN.DAT"), older);
    // Calculate stays disabled, so the older QUIRN.DAT cannot be evaluated in place of the file
    // just chosen.
    EXPECT_FALSE(main().Button4->isEnabled());
    EXPECT_EQ(main().Label8->text(), "File : new.DAT");
}

TEST_F(EvaluationCommands, LoadCancelledEmptiesTheLabelsAndTheMemo)
{
    writeFile(dir.path() / "x.DAT", sim::sampleListing());
    load(dir.path() / "x.DAT");
    // A nullopt answer stands for a cancelled open dialog.
    host.fileNext(std::nullopt);
    main().RohDatenLaden1->trigger();
    EXPECT_EQ(main().Label8->text(), "");
    EXPECT_EQ(main().Label9->text(), "");
    EXPECT_EQ(memo(main().Memo1), "");
    // After a cancelled load, neither Save raw data nor Calculate is available.
    EXPECT_FALSE(main().Button3->isEnabled());
    EXPECT_FALSE(main().Button4->isEnabled());
}

TEST_F(EvaluationCommands, SaveRawDataToAnotherFolderMovesTheWorkingFolder)
{
    download();
    const std::string before = main().state().gRawFileName;
    const fs::path other = folder("Other");
    // clear() forgets the boxes and dialog requests left by download(), so back() and captions()
    // below refer to this save only.
    host.clear();
    host.fileNext((other / "mine.DAT").string());
    main().Button3->click();

    const auto& request = host.requests.back();
    EXPECT_EQ(request.title, "Save RAW-Data");
    EXPECT_EQ(request.filter, "Quirn-RAW Data-Files|*.DAT");
    EXPECT_EQ(request.initialName, main().state().gRawFileName);
    // rfind(prefix, 0) == 0 is a prefix test. The raw name keeps the name generated at download;
    // saving as mine.DAT does not replace it.
    EXPECT_EQ(main().state().gRawFileName.rfind("QUIRN_2008_11_20_14-0", 0), 0u);
    // The text name is the raw name minus its last three characters, plus TXT. For example,
    // "A.DAT" gives "A." and then "A.TXT".
    EXPECT_EQ(main().state().gTextFileName,
              main().state().gRawFileName.substr(0, main().state().gRawFileName.size() - 3) + "TXT");
    (void)before;
    // Every memo line ended by CR LF.
    std::string expected;
    // The saved file is the displayed lines, each ended by CR LF, not the raw listing bytes.
    for (const auto& l : device::DeviceLink::displayLines(sim::sampleListing()))
        expected += l + "\r\n";
    EXPECT_EQ(readFile(other / "mine.DAT"), expected);
    EXPECT_EQ(main().Label8->text(), "Datei : mine.DAT");
    EXPECT_EQ(host.lastStatus(), "Datei : " + (other / "mine.DAT").string());
    EXPECT_TRUE(host.boxes().empty());

    // The next calculation looks for the working listing in that folder.
    calculate();
    // Other holds no intermediate file, so Calculate shows the missing-file box first and the
    // decoding error second.
    ASSERT_EQ(captions(), (std::vector<std::string>{"Error", "Error"}));
    EXPECT_EQ(host.boxes()[0].text, "Could not open the file \nQuirn.dat\nThe intermediate-file is missing ...");
    EXPECT_EQ(host.boxes()[1].text, "The decoding-algorithm reported an error !");

    // And the next download stores its files there.
    host.clear();
    // The download after the save writes both the listing copy and the intermediate file into
    // Other.
    download();
    EXPECT_TRUE(fs::exists(other / "QUIRN.DAT"));
    EXPECT_TRUE(fs::exists(other / "Quirn.txt"));
}

TEST_F(EvaluationCommands, SaveRawDataCancelledOrNotCreatable)
{
    download();
    const std::string raw = main().state().gRawFileName;
    const std::string txt = main().state().gTextFileName;
    const QString label = main().Label8->text();

    host.clear();
    // The folder missing does not exist, so the file cannot be created.
    host.fileNext((dir.path() / "missing" / "x.DAT").string());
    main().Button3->click();
    ASSERT_EQ(captions(), std::vector<std::string>{"Error while storing data ..."});
    // The box gives the full path, then the system's text for a missing directory.
    EXPECT_EQ(lastBoxText(), "Unable to store received data : \n" + (dir.path() / "missing" / "x.DAT").string()
                                 + "\nNo such file or directory");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);
    // A failed save changes neither file name nor the label.
    EXPECT_EQ(main().state().gRawFileName, raw);
    EXPECT_EQ(main().state().gTextFileName, txt);
    EXPECT_EQ(main().Label8->text(), label);

    host.clear();
    host.fileNext(std::nullopt);
    main().Button3->click();
    ASSERT_EQ(captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ(lastBoxText(), "Saving of data was interrupted !\n");
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Information);
    EXPECT_EQ(host.lastStatus(), "Saving of data was interrupted !");
    // A cancel empties the label, unlike a failed save, which kept it.
    EXPECT_EQ(main().Label8->text(), "");
}

TEST_F(EvaluationCommands, DecodingErrorKeepsThePreviousReportButShowsTheNewLog)
{
    download();
    // The report from the good download, kept to show that the failing Calculate leaves it in
    // place.
    const std::string report = memo(main().Memo2);
    // The faulty listing replaces the working copy in the folder the download used, so Calculate
    // reads it.
    writeFile(dir.path() / "QUIRN.DAT", faultyListing());
    host.clear();
    calculate();
    ASSERT_FALSE(captions().empty());
    EXPECT_EQ(captions().back(), "Error");
    EXPECT_EQ(lastBoxText(), "The decoding-algorithm reported an error !");
    EXPECT_EQ(host.lastStatus(), "The decoding-algorithm reported an error !");
    EXPECT_EQ(memo(main().Memo2), report);
    EXPECT_TRUE(shown(main().GroupBox4));
    EXPECT_TRUE(logGroupShown());
    // The log window receives the new run's lines even though the report is the old one.
    EXPECT_NE(logText().find("sets of data with errors."), std::string::npos);
}

TEST_F(EvaluationCommands, SaveCalculatedDataAndPrint)
{
    download();
    host.clear();
    host.fileNext((dir.path() / "report.TXT").string());
    main().Button6->click();
    const auto& request = host.requests.back();
    EXPECT_EQ(request.title, "Save calculated data");
    EXPECT_EQ(request.filter, "ASCII-Files (Only text)|*.TXT");
    EXPECT_EQ(request.defaultExtension, "TXT");
    EXPECT_EQ(host.lastStatus(), "    Datafile " + (dir.path() / "report.TXT").string() + " stored.");
    // The saved report begins with an empty line ended by CR LF.
    EXPECT_EQ(readFile(dir.path() / "report.TXT").substr(0, 2), "\r\n");
    EXPECT_NE(readFile(dir.path() / "report.TXT").find("PROCESSED DATA"), std::string::npos);
    // Only the file name is kept, not its folder.
    EXPECT_EQ(main().state().gTextFileName, "report.TXT");
    EXPECT_EQ(main().Label9->text(), "Datei : report.TXT");
    // The print button appears only once the calculated data has been saved.
    EXPECT_TRUE(shown(main().Button1));

    main().Button1->click();
    EXPECT_EQ(printerSetups, 1);
    // The offscreen printer writes printed.pdf, titled with the full path of the printed file.
    EXPECT_TRUE(pdfTitled(dir.path() / "printed.pdf", (dir.path() / "report.TXT").string()));
    EXPECT_GE(pdfPages(dir.path() / "printed.pdf"), 1);
    EXPECT_EQ(host.lastStatus(), "File " + (dir.path() / "report.TXT").string() + " has been printed.");
    auto* rich = main().RichEdit1;
    EXPECT_TRUE(shown(main().RichEdit1));
    // The report view is shown with the heading selected.
    EXPECT_EQ(rich->textCursor().selectedText(), "PROCESSED DATA");
    auto* wait = main().PrintWait;
    // QTimer intervals are in milliseconds, so the view would hide after five seconds.
    EXPECT_TRUE(wait->isActive());
    EXPECT_EQ(wait->interval(), 5000);
    // Restarting with a zero interval makes the timer fire on the next pass of the event loop.
    // qWait runs that pass, so the test does not wait five seconds.
    wait->start(0);
    QTest::qWait(20);
    EXPECT_FALSE(shown(main().RichEdit1));
}

TEST_F(EvaluationCommands, SavesOnAFullDiskAreToldWithTheCauseAndKeepTheEarlierFile)
{
    download();
    const QString label9 = main().Label9->text();
    struct Case {
        const char* label;
        const char* file;
        std::function<void()> press;
        std::string boxText;
    };
    // Each case presses one save command and gives the start of the box text. The path and the
    // system's full-disk text complete it.
    const Case cases[] = {
        {"raw data", "mine.DAT", [&] { main().Button3->click(); }, "Unable to store received data : \n"},
        {"calculated data", "report.TXT", [&] { main().Button6->click(); },
         "Unable to store the calculated data : \n"},
        {"log", "calc.LOG", [&] { logControl<QPushButton>("Button1")->click(); }, "Unable to store the LOG-File : \n"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path() / c.file;
        // The earlier content is written first, so the check after the failure proves the failed
        // save left the file untouched.
        writeFile(path, "earlier");
        host.clear();
        host.fileNext(path.string());
        {
            // Only the press runs under the fault; the file is read back after it ends.
            FailingFileCalls full(FailingFileCalls::Step::Write, 1);
            c.press();
        }
        EXPECT_EQ(lastBoxText(), c.boxText + path.string() + "\nNo space left on device") << c.label;
        EXPECT_EQ(host.boxes().back().icon, MsgIcon::Error) << c.label;
        EXPECT_EQ(readFile(path), "earlier") << c.label;
    }
    // After three failed saves, no name was taken over and the print button stays hidden.
    EXPECT_EQ(main().Label9->text(), label9);
    EXPECT_FALSE(shown(main().Button1));
    EXPECT_EQ(log().gLogFileName(), "");
}

TEST_F(EvaluationCommands, SaveCalculatedDataCancelled)
{
    download();
    // This first save succeeds and makes report.TXT the text name.
    host.fileNext((dir.path() / "report.TXT").string());
    main().Button6->click();
    host.clear();
    host.fileNext(std::nullopt);
    main().Button6->click();
    // The second dialog proposes the name of the last successful save.
    EXPECT_EQ(host.requests.back().initialName, "report.TXT");
    // This cancel box is titled "Info", while a cancelled raw-data save says "Information".
    ASSERT_EQ(captions(), std::vector<std::string>{"Info"});
    EXPECT_EQ(lastBoxText(), "Saving of data was interrupted !\n");
    // A cancel empties the report label and hides the print button again.
    EXPECT_EQ(main().Label9->text(), "");
    EXPECT_FALSE(shown(main().Button1));
}

TEST_F(EvaluationCommands, CalculationMenuAndTheTraceViewer)
{
    // Line-by-line output starts switched off.
    EXPECT_TRUE(main().Zeilenweiseaus1->isChecked());
    main().Debug1->trigger();
    // Checking Debug1 unchecks Debugaus1, so the two act as one exclusive choice.
    EXPECT_TRUE(main().Debug1->isChecked());
    EXPECT_FALSE(main().Debugaus1->isChecked());
    download();
    // With debug on, the download leads to two opened files, which the fixture records in order.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(evaluation::IsolateFileName(opened[0].string()).substr(0, 2), "QX");
    EXPECT_TRUE(fs::exists(opened[0]));
    EXPECT_TRUE(fs::exists(opened[1]));
    // The first opened file lies in the test folder and its name starts with QX.
    EXPECT_EQ(opened[0].parent_path(), dir.path());

    main().Debugaus1->trigger();
    // Debugaus1 and Zeilenweiseein1 set the evaluation flags as well as the check marks.
    EXPECT_FALSE(main().evaluationState().gDebug);
    EXPECT_TRUE(main().Debugaus1->isChecked());
    main().Zeilenweiseein1->trigger();
    EXPECT_TRUE(main().evaluationState().gLinewise);
    EXPECT_FALSE(main().Zeilenweiseaus1->isChecked());
}

// ------------------------------------------------------------ log window

TEST_F(EvaluationCommands, LogWindowSaveProposesLogAndKeepsTheTextName)
{
    // Before any calculation the log group is hidden, and Panel1 asks for a calculation first.
    EXPECT_EQ(log().windowTitle(), "Logging of calculation");
    EXPECT_FALSE(logGroupShown());
    EXPECT_EQ(log().findChild<QLabel*>("Panel1")->text(), "Please calculate the data first !");
    download();
    const std::string textName = main().state().gTextFileName;
    const fs::path logs = folder("Logs");
    host.clear();
    host.fileNext((logs / "calc.LOG").string());
    logControl<QPushButton>("Button1")->click();

    const auto& request = host.requests.back();
    EXPECT_EQ(request.title, "Save Calculation-Log-File");
    EXPECT_EQ(request.filter, "ASCII-Files (LOG Files)|*.LOG");
    // The proposed log name is the text name with its last three characters replaced by LOG.
    EXPECT_EQ(request.initialName, textName.substr(0, textName.size() - 3) + "LOG");
    // Saving the log leaves the text name as it was.
    EXPECT_EQ(main().state().gTextFileName, textName);
    EXPECT_EQ(log().statusText().toStdString(), "LOG-File : " + (logs / "calc.LOG").string() + " has been saved !");
    // The log window keeps the bare file name; the status text gives the full path.
    EXPECT_EQ(log().gLogFileName(), "calc.LOG");
    EXPECT_EQ(logControl<QLabel>("Label1")->text(), "File : calc.LOG");
    // The print and printer-setup buttons appear only after the log has been saved.
    EXPECT_FALSE(logControl<QPushButton>("Button2")->isHidden());
    EXPECT_FALSE(logControl<QPushButton>("Button3")->isHidden());
    const std::string saved = readFile(logs / "calc.LOG");
    EXPECT_NE(saved.find("\r\n"), std::string::npos);
    // The file holds the first line of the calculation log, with CR LF line ends.
    EXPECT_NE(saved.find(main().evaluationState().calculationLog.front()), std::string::npos);
    // The working folder moves to the folder the log was saved in.
    EXPECT_EQ(main().workDir(), logs);

    // Save calculated data still proposes TXT.
    host.fileNext(std::nullopt);
    // The dialog is cancelled; only its proposed name matters here.
    main().Button6->click();
    EXPECT_EQ(host.requests.back().initialName, textName);

    // Print and adjust.
    host.clear();
    // Button3 opens the printer setup once, and Button2 then prints to the offscreen PDF.
    logControl<QPushButton>("Button3")->click();
    EXPECT_EQ(printerSetups, 1);
    logControl<QPushButton>("Button2")->click();
    const std::string printed = "Log-File : " + (logs / "calc.LOG").string() + " printed.";
    ASSERT_EQ(captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ(lastBoxText(), printed);
    EXPECT_EQ(log().statusText().toStdString(), printed);
    EXPECT_TRUE(pdfTitled(dir.path() / "printed.pdf", "Log-File"));
    EXPECT_GE(pdfPages(dir.path() / "printed.pdf"), 1);
}

TEST_F(EvaluationCommands, LogWindowCancelAndClose)
{
    download();
    // The handler is called directly, which opens the log window.
    main().LogFenster1Click();
    EXPECT_TRUE(log().isVisible());
    host.clear();
    host.fileNext(std::nullopt);
    logControl<QPushButton>("Button1")->click();
    ASSERT_EQ(captions(), std::vector<std::string>{"Information"});
    EXPECT_EQ(lastBoxText(), "Saving of LOG-File has been interrupted.\n");
    // The status text ends with an ellipsis, while the box text ends with a newline.
    EXPECT_EQ(log().statusText(), "Saving of LOG-File has been interrupted ...");
    EXPECT_EQ(logControl<QLabel>("Label1")->text(), "");
    EXPECT_TRUE(logControl<QPushButton>("Button2")->isHidden());

    const std::string lines = logText();
    logControl<QPushButton>("Button4")->click();
    EXPECT_FALSE(log().isVisible());
    EXPECT_TRUE(main().isVisible());
    // Closing leaves "File : " with an empty name and clears the log file name. After a cancel,
    // the label was fully empty.
    EXPECT_EQ(logControl<QLabel>("Label1")->text(), "File : ");
    EXPECT_EQ(log().gLogFileName(), "");
    // Hidden until the next successful calculation, though the lines stay.
    main().LogFenster1Click();
    EXPECT_FALSE(logGroupShown());
    EXPECT_EQ(logText(), lines);
    // A successful calculation shows the log group again.
    calculate();
    EXPECT_TRUE(logGroupShown());
}

} // namespace
} // namespace tavrix::test
