// The main window's evaluation commands: load and save the listing,
// calculate, save and print the report, show the chart.
#include "desk_main/frm_main.h"

#include "desk_history/calculate_feed.h"
#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "evaluation/outputs.h"
#include "desk_log/frm_log.h"
#include "desk_log/print_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <fstream>

namespace tavrix::desk_main {

using platform::MsgIcon;

namespace {

// The listing memo takes at most this much of a file.
constexpr std::size_t kLoadLimit = 1 << 20;
// The buffers of the saved texts, terminating zero included.
constexpr std::size_t kListingBuffer = 14140;
// With one byte of each buffer kept for the terminating zero, memoBytes writes at most 14139 bytes
// of the listing and 65535 bytes of the report.
constexpr std::size_t kReportBuffer = 65536;

// Gives the first `limit` bytes of the file, or all of a shorter file, because the string is cut
// to what the read got; nullopt only when the file cannot be opened. A 300-byte file read with
// kLoadLimit gives exactly 300 bytes, and a longer file is cut at the limit without notice.
std::optional<std::string> readAtMost(const std::filesystem::path& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The whole limit is allocated and zero-filled up front, 1 MiB for kLoadLimit, before it is
    // shrunk.
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The lines of a text file as a memo loads them: CR LF, LF or CR end a line;
// a line end at the very end gives no empty line after it.
QStringList fileLines(const std::string& bytes)
{
    // Each line is converted from Windows-1252 on its own. "a\r\nb\rc\n" gives "a", "b", "c",
    // while "a\n\nb" gives "a", "", "b", because two line ends in a row leave an empty line
    // between them.
    QStringList lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << QString::fromStdString(platform::cp1252ToUtf8(line));
            line.clear();
            // Without skipping the LF after a CR, every CR LF would end two lines and add an empty
            // line after each real one.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        line += c;
    }
    // A last line without a line end is kept; empty input gives an empty list.
    if (!line.empty())
        lines << QString::fromStdString(platform::cp1252ToUtf8(line));
    return lines;
}

// A memo's text as a file keeps it: every line ended by CR LF, Windows-1252,
// cut to the buffer it is written from.
std::string memoBytes(const QPlainTextEdit& memo, std::size_t buffer)
{
    std::string bytes;
    const QStringList lines = memo.toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty text still gives one empty string, which would be written as a lone CR
    // LF, so an empty memo counts as zero lines. "a\nb" becomes "a\r\nb\r\n", 6 bytes.
    const qsizetype count = memo.toPlainText().isEmpty() ? 0 : lines.size();
    for (qsizetype i = 0; i < count; ++i)
        bytes += platform::utf8ToCp1252(lines[i].toStdString()) + "\r\n";
    // The cut can fall inside a line, and the text then ends without its last CR LF.
    if (bytes.size() > buffer - 1)
        bytes.resize(buffer - 1);
    return bytes;
}

} // namespace

void TfrmMain::RohDatenLaden1Click()
{
    // Only .DAT and .QXD files are offered; cancelling empties the file labels and the listing and
    // disables saving and calculating.
    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Open, "", "Tavrix Data Files|*.DAT|Tavrix Backup Files|*.QXD", "DAT", ""});
    if (!chosen) {
        Label8->setText(QString());
        Label9->setText(QString());
        Memo1->clear();
        setSaveButtonEnabled(false);
        setCalculateButtonEnabled(false);
        return;
    }
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);

    // An unreadable file loads as an empty listing, whose 0 lines are below 129 and bring up the
    // error box below.
    const QStringList lines = fileLines(readAtMost(path, kLoadLimit).value_or(std::string()));
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    // Fewer lines only bring a warning; the listing is still taken and copied.
    if (lines.size() < 129)
        context_.host.message("Error", "Error while reading raw-data.\nThe calculation is not reliable !", MsgIcon::Error);
    state_.gRawFileName = evaluation::IsolateFileName(*chosen);
    status("Raw-data was read  : " + state_.gRawFileName);

    // The evaluation reads the working listing; without a fresh copy it
    // would evaluate whatever listing was there before.
    const std::error_code copyError = evaluation::copyToWorkingListing(path, workDir_);
    // Calculating is enabled only when the working copy was made, while the raw-data group is
    // shown either way.
    const bool copied = !copyError;
    if (!copied) {
        context_.host.message("Error",
                              "Unable to copy the raw-data to 'QUIRN.DAT' !\nThe calculation is not possible.\n"
                                  + copyError.message(),
                              MsgIcon::Error);
        status("Unable to copy the raw-data to 'QUIRN.DAT' !");
    }
    showRawDataGroup(true);
    setCalculateButtonEnabled(copied);

    // With an empty raw name the text name is cleared, and the calculated-data save dialog then
    // starts without a name.
    if (state_.gRawFileName.empty()) {
        context_.host.message("Error", "Error while reading raw-data : Length of file or filename is NULL !",
                              MsgIcon::Error);
        state_.gTextFileName.clear();
    } else {
        state_.gTextFileName = evaluation::withExtension(state_.gRawFileName, "TXT");
    }
    calcDialogFileName_ = state_.gTextFileName;

    setFileLabel("File : " + state_.gRawFileName);
    Label9->setText(QString());
    // The result group, the CSV item, the log group and the print button belong to the previous
    // calculation, so they are hidden or disabled until the new listing is calculated.
    GroupBox4->hide();
    InfoCSVDateien1->setEnabled(false);
    showLogGroup(false);
    Button1->hide();
}

void TfrmMain::Button3Click()
{
    status("    Saving received RAW-Data ....");
    // Kept to be put back if the file cannot be written.
    const std::string rawBefore = state_.gRawFileName;
    const std::string textBefore = state_.gTextFileName;
    const std::string calcDialogBefore = calcDialogFileName_;
    // One time read gives the .DAT and .TXT names the same stamp, so the two files match.
    const std::tm now = localNow();
    state_.gRawFileName = device::DeviceLink::datedName(now, ".DAT");
    state_.gTextFileName = device::DeviceLink::datedName(now, ".TXT");
    rawDialogFileName_ = state_.gRawFileName;
    calcDialogFileName_ = state_.gTextFileName;

    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Save, "Save RAW-Data", "Quirn-RAW Data-Files|*.DAT", "DAT",
        rawDialogFileName_});
    // Cancelling keeps the new dated names; only the file label is emptied.
    if (!chosen) {
        status("Saving of data was interrupted !");
        setFileLabel("");
        context_.host.message("Information", "Saving of data was interrupted !\n", MsgIcon::Information);
        return;
    }
    rawDialogFileName_ = *chosen;
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);
    // The listing is written as CR LF lines in Windows-1252, at most 14139 bytes.
    if (const auto written = platform::replaceFile(path, memoBytes(*Memo1, kListingBuffer)); !written) {
        // Nothing was stored: say so, and keep the names the label and the
        // next evaluation go by.
        state_.gRawFileName = rawBefore;
        state_.gTextFileName = textBefore;
        calcDialogFileName_ = calcDialogBefore;
        context_.host.message("Error while storing data ...",
                              "Unable to store received data : \n" + *chosen + "\n" + written.message(),
                              MsgIcon::Error);
        status("Unable to store received data : " + *chosen);
        return;
    }
    // Calculating is enabled only after the listing was stored.
    setCalculateButtonEnabled(true);
    status("Datei : " + *chosen);
    setFileLabel("Datei : " + evaluation::IsolateFileName(*chosen));
}

// Hiding leaves the CSV item as it is; only showing enables it.
void TfrmMain::showCalculatedData(bool visible)
{
    for (QLabel* l : {Label3, Label4})
        l->setVisible(visible);
    for (QPushButton* b : {Button5, Button6, Button7})
        b->setVisible(visible);
    GroupBox4->setVisible(visible);
    if (visible)
        InfoCSVDateien1->setEnabled(true);
}

void TfrmMain::showLogGroup(bool visible)
{
    // Without a log window the log group is left alone.
    if (windows_.frmLog)
        windows_.frmLog->showLogGroup(visible);
}

void TfrmMain::Button4Click()
{
    if (evaluation_.IntervalTable.empty())
        return;   // the program is ending
    const std::filesystem::path folder = workDir_;
    auto editor = context_.openInEditor;
    // The callback holds its own copies of the folder and the editor function, so it can still be
    // called after this method returns; without an editor it does nothing.
    const evaluation::EvaluationEnv env{
        context_.host, context_.ports.clock(), folder, Label8->text().toStdString(),
        evaluation::kVersionText, [folder, editor](const std::string& name) {
            if (editor)
                editor(evaluation::caselessPath(folder, name));
        }};
    const auto result = evaluation::calculate(evaluation_, env);
    // The evaluation fills the identity label and the log as it goes.
    Label4->setText(QString::fromStdString(evaluation_.deviceIdentity));
    if (windows_.frmLog)
        windows_.frmLog->showLog(evaluation_.calculationLog);
    if (result == evaluation::CalculateResult::Failed)
        return;
    // Without a report, everything a previous calculation showed is hidden again.
    if (result == evaluation::CalculateResult::NoReport) {
        GroupBox4->hide();
        Label3->hide();
        Label4->hide();
        showLogGroup(false);
        return;
    }
    SetReg();
    GroupBox4->show();
    // A missing report file loads as an empty memo.
    const auto report = readAtMost(evaluation::caselessPath(folder, "Quirn.txt"), kLoadLimit);
    Memo2->setPlainText(
        fileLines(report.value_or(std::string())).join(QLatin1Char('\n')));
    showCalculatedData(true);
    showLogGroup(true);
    // Reading, and setting the device clock from the menu, become possible only after a
    // calculation that gave a report.
    setReadButtonEnabled(true);
    setSyncItemEnabled(true);
    setAdjustItemEnabled(true);
    // The history takes the intervals on its own thread; its status text
    // follows when it is done.
    if (historyFeed_)
        historyFeed_->add(evaluation_, state_.gRawFileName.empty() ? std::string("Quirn.dat") : state_.gRawFileName,
                          evaluation::caselessPath(folder, "Quirn.dat"));
}

void TfrmMain::Button6Click()
{
    status("    Saving calculated data ....");
    // The current text name is offered with its extension changed to TXT.
    state_.gTextFileName = evaluation::withExtension(state_.gTextFileName, "TXT");
    calcDialogFileName_ = state_.gTextFileName;
    const auto chosen = context_.host.askFileName(platform::FileDialogRequest{
        platform::FileDialogRequest::Kind::Save, "Save calculated data", "ASCII-Files (Only text)|*.TXT", "TXT",
        calcDialogFileName_});
    // Nothing was stored, so the label is emptied and the print button hidden.
    if (!chosen) {
        Label9->setText(QString());
        status("Saving of data was interrupted !");
        context_.host.message("Info", "Saving of data was interrupted !\n", MsgIcon::Information);
        Button1->hide();
        return;
    }
    calcDialogFileName_ = *chosen;
    const std::filesystem::path path = resolve(*chosen);
    followDialog(path);
    // At most 65535 bytes of the report are written; on failure the label and the print button
    // stay as they were.
    if (const auto written = platform::replaceFile(path, memoBytes(*Memo2, kReportBuffer)); !written) {
        context_.host.message("Error", "Unable to store the calculated data : \n" + *chosen + "\n" + written.message(),
                              MsgIcon::Error);
        status("Unable to store the calculated data : " + *chosen);
        return;
    }
    status("    Datafile " + *chosen + " stored.");
    // The print button appears only once the report has been stored, and prints under this file's
    // name.
    state_.gTextFileName = evaluation::IsolateFileName(*chosen);
    Label9->setText(QStringLiteral("Datei : ") + QString::fromStdString(state_.gTextFileName));
    Button1->show();
}

void TfrmMain::Button1Click()
{
    // The report is shown in front only when it contains "PROCESSED DATA"; otherwise it is printed
    // without being shown.
    RichEdit1->setPlainText(Memo2->toPlainText());
    if (RichEdit1->find(QStringLiteral("PROCESSED DATA"))) {
        // find() leaves the 14 characters selected.
        RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        RichEdit1->show();
        RichEdit1->setFocus();
        RichEdit1->raise();
        RichEdit1->repaint();
    }
    // Printing goes ahead whatever the set-up dialog was answered with.
    if (printer_ && printerSetup)
        printerSetup(*printer_, this);
    QString savedAs;
    // Without a printer this counts as a failure; printPlainText fills savedAs, which
    // pagesSavedNote turns into the status text's tail.
    const bool printed = printer_ && desk_log::printPlainText(RichEdit1->toPlainText(), *printer_,
                                                                    QString::fromStdString(calcDialogFileName_),
                                                                    &savedAs);
    if (printed) {
        status("File " + calcDialogFileName_ + " has been printed." + desk_log::pagesSavedNote(savedAs));
    } else {
        status("Unable to print the file " + calcDialogFileName_ + " !");
        context_.host.message("Error", "Unable to print the file : \n" + calcDialogFileName_, MsgIcon::Error);
    }
    // The printed text stays in front for a while; the window keeps working.
    PrintWait->start();
}

void TfrmMain::hideRichEdit()
{
    RichEdit1->hide();
}

void TfrmMain::Button7Click()
{
    // Fewer than two intervals bring up the box and leave the window as it is.
    if (evaluation_.IntervalCount < 2) {
        context_.host.message("Error",
                              "The amount of data in not enough to draw a digramm !\n\nYou need at least 3 sets of data!");
        return;
    }
    // The main window hides before the chart window is shown.
    hide();
    if (windows_.frmChart)
        windows_.frmChart->show();
}

void TfrmMain::setCalculateButtonEnabled(bool enabled) { Button4->setEnabled(enabled); }

void TfrmMain::showResultGroup(bool visible) { GroupBox4->setVisible(visible); }

// Label8's text is also handed to the evaluation as one of its inputs when Button4Click
// calculates.
void TfrmMain::setFileLabel(const std::string& text)
{
    Label8->setText(QString::fromStdString(text));
}

} // namespace tavrix::desk_main
