// Printing the report from the main window and the log from the log window:
// every print works whatever the prints before it did, and only a print
// that produced its pages says "printed".
#include "desk_fixture.h"

#include "desk_log/print_text.h"

#include <QFontInfo>


namespace tavrix::test {
namespace {

using platform::MsgIcon;
namespace fs = std::filesystem;

// One window's print command. In the texts "%D" stands for the test's folder.
struct PrintCommand {
    const char* label;
    bool logWindow;
    std::string printed;       // the status after a print
    std::string notPrinted;    // the status after a failed print
    std::string errorBox;      // the box of a failed print
};

void PrintTo(const PrintCommand& command, std::ostream* out) { *out << command.label; }

// The font names a PDF file uses.
std::vector<std::string> pdfFonts(const fs::path& file)
{
    const std::string bytes = readFile(file);
    std::vector<std::string> fonts;
    for (std::size_t at = bytes.find("/BaseFont /"); at != std::string::npos; at = bytes.find("/BaseFont /", at + 1)) {
        const std::size_t name = at + 11;
        fonts.push_back(bytes.substr(name, bytes.find_first_of(" \r\n/>", name) - name));
    }
    return fonts;
}

class Printing : public DeskFixture, public ::testing::WithParamInterface<PrintCommand> {
protected:
    void SetUp() override
    {
        DeskFixture::SetUp();
        start(true);
        download();
        host.fileNext((dir.path() / "report.TXT").string());
        main().Button6->click();
        host.fileNext((dir.path() / "calc.LOG").string());
        log().findChild<QPushButton*>("Button1")->click();
        // The program's printer as a computer without printers has it: PDF
        // output, no file chosen yet.
        windows->printer->setOutputFileName(QString());
        windows->printer->setOutputFormat(QPrinter::PdfFormat);
        host.clear();
    }

    // The set-up dialog, cancelled by the user.
    void cancelSetup()
    {
        setup = cancelledPrintSetup();
    }
    // The set-up dialog, answered with printing to `file`.
    void chooseFile(const fs::path& file)
    {
        setup = pdfPrintSetup(file);
    }
    void print()
    {
        main().printerSetup = setup;
        log().printerSetup = setup;
        if (GetParam().logWindow) {
            log().findChild<QPushButton*>("Button3")->click();   // "&Adjust printer"
            log().findChild<QPushButton*>("Button2")->click();
        } else {
            main().Button1->click();
        }
    }
    std::string status() { return GetParam().logWindow ? log().statusText().toStdString() : host.lastStatus(); }
    std::string expected(std::string text)
    {
        const std::size_t at = text.find("%D");
        return at == std::string::npos ? text : text.replace(at, 2, dir.path().string());
    }

    std::function<void(QPrinter&, QWidget*)> setup;
};

TEST_P(Printing, EachPrintWorksWhateverHappenedBefore)
{
    const PrintCommand& command = GetParam();
    // Cancelled before any file was chosen: nothing can be printed.
    cancelSetup();
    print();
    EXPECT_EQ(status(), expected(command.notPrinted));
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), expected(command.errorBox));
    EXPECT_EQ(host.boxes()[0].icon, MsgIcon::Error);

    const fs::path first = dir.path() / "first.pdf";
    chooseFile(first);
    print();
    EXPECT_EQ(status(), expected(command.printed));
    EXPECT_GE(pdfPages(first), 1);
    // In a fixed-pitch font, so that the columns stay aligned.
    const std::string mono = QFontInfo(desk_log::printFont()).family().remove(QLatin1Char(' ')).toStdString();
    ASSERT_FALSE(pdfFonts(first).empty());
    for (const std::string& font : pdfFonts(first))
        EXPECT_NE(font.find(mono), std::string::npos) << font;

    // Cancelled again: printing goes ahead with the printer as it was set up.
    fs::remove(first);
    cancelSetup();
    print();
    EXPECT_EQ(status(), expected(command.printed));
    EXPECT_GE(pdfPages(first), 1);

    const fs::path second = dir.path() / "second.pdf";
    chooseFile(second);
    print();
    EXPECT_EQ(status(), expected(command.printed));
    EXPECT_GE(pdfPages(second), 1);
}

TEST_P(Printing, APrintThatCannotBeWrittenIsNotCalledPrinted)
{
    const PrintCommand& command = GetParam();
    chooseFile(dir.path() / "missing" / "out.pdf");
    print();
    EXPECT_EQ(status(), expected(command.notPrinted));
    ASSERT_EQ(captions(), std::vector<std::string>{"Error"});
    EXPECT_EQ(lastBoxText(), expected(command.errorBox));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    chooseFile(dir.path() / "out.pdf");
    print();
    EXPECT_EQ(status(), expected(command.printed));
    EXPECT_GE(pdfPages(dir.path() / "out.pdf"), 1);
}

// The set-up dialog's print-to-file default, "print.pdf", stays with the
// printer after a cancelled dialog; a print never replaces a file there but
// takes the next free name beside it and says where the pages went.
TEST_P(Printing, ThePrintToFileDefaultNeverReplacesAFile)
{
    const PrintCommand& command = GetParam();
    const fs::path taken = dir.path() / "print.pdf";
    chooseFile(taken);
    print();
    EXPECT_EQ(status(), expected(command.printed) + " Pages saved as " + taken.string());
    EXPECT_GE(pdfPages(taken), 1);

    writeFile(taken, "the user's own");
    writeFile(dir.path() / "print-1.pdf", "another of the user's");
    for (const char* next : {"print-2.pdf", "print-3.pdf"}) {
        host.clear();
        print();
        EXPECT_EQ(status(), expected(command.printed) + " Pages saved as " + (dir.path() / next).string());
        EXPECT_GE(pdfPages(dir.path() / next), 1) << next;
    }
    EXPECT_EQ(readFile(taken), "the user's own");
    EXPECT_EQ(readFile(dir.path() / "print-1.pdf"), "another of the user's");

    // No folder to take a name in: nothing printed, nothing made.
    chooseFile(dir.path() / "gone" / "print.pdf");
    print();
    EXPECT_EQ(status(), expected(command.notPrinted));
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Printing,
    ::testing::Values(PrintCommand{"MainWindow", false, "File %D/report.TXT has been printed.",
                                   "Unable to print the file %D/report.TXT !",
                                   "Unable to print the file : \n%D/report.TXT"},
                      PrintCommand{"LogWindow", true, "Log-File : %D/calc.LOG printed.",
                                   "Unable to print the Log-File %D/calc.LOG !",
                                   "Unable to print the Log-File : \n%D/calc.LOG"}),
    [](const ::testing::TestParamInfo<PrintCommand>& p) { return std::string(p.param.label); });

} // namespace
} // namespace tavrix::test
