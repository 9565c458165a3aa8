// The calculation log window.
#include "desk_log/frm_log.h"

#include "evaluation/file_names.h"
#include "desk_log/print_text.h"
#include "desk_log/status_line.h"
#include "forms/form_controls.h"
#include "platform/files.h"
#include "platform/text.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>


namespace tavrix::desk_log {
namespace {

using forms::make;
using forms::button;

using platform::MsgIcon;


} // namespace

// The reference member binds to the caller's string, so that string must outlive this window; each
// save reads its current value to propose the log's name. The window has a fixed 640×520 size and
// every child is placed at absolute coordinates.
TfrmLog::TfrmLog(platform::Host& host, const std::string& gTextFileName, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      gTextFileName_(gTextFileName)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Logging of calculation"));
    setFixedSize(640, 520);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    // This label's centred text is the "calculate first" prompt. The group is created as its child
    // and fills it, so the prompt shows only while the group is hidden.
    auto* panel = make<QLabel>("Panel1", this, 8, 8, 624, 446);
    panel->setText(QStringLiteral("Please calculate the data first !"));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QFont big = f;
    big.setPixelSize(16);
    big.setBold(true);
    panel->setFont(big);

    group_ = make<QGroupBox>("GroupBox1", panel, 6, 4, 612, 436);
    group_->setTitle(QStringLiteral("Calculation Log"));
    group_->setFont(f);
    memo_ = make<QPlainTextEdit>("Memo1", group_, 10, 20, 592, 340);
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-pitch font keeps the log's columns aligned in the memo, as they are when printed.
    QFont oem = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    oem.setPixelSize(12);
    memo_->setFont(oem);
    fileLabel_ = make<QLabel>("Label1", group_, 10, 366, 592, 20);
    fileLabel_->setTextFormat(Qt::PlainText);
    fileLabel_->setText(QStringLiteral("File  : "));
    QPalette red = fileLabel_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    fileLabel_->setPalette(red);
    QPushButton* save = button("Button1", "&Save Log-File", group_, 10, 394, 180, 30);
    print_ = button("Button2", "&Print Log-File", group_, 216, 394, 180, 30);
    adjust_ = button("Button3", "&Adjust printer", group_, 422, 394, 180, 30);
    // Printing and printer set-up are offered only after a successful save. An interrupted save
    // and "&Close" hide them again, while a failed write leaves them as they were.
    print_->hide();
    adjust_->hide();
    group_->hide();

    QPushButton* close = button("Button4", "&Close", this, 266, 462, 108, 30);
    // Hidden and laid over the panel, this editor is used only to hold the text handed to the
    // printer in Button2Click.
    rich_ = make<QTextEdit>("RichEdit1", this, 8, 8, 624, 446);
    rich_->hide();

    auto* bar = make<QStatusBar>("StatusBar1", this, 0, 500, 640, 20);
    bar->setSizeGripEnabled(false);
    status_ = new StatusLine(bar);
    status_->setObjectName(QStringLiteral("StatusBar1Text"));
    bar->addWidget(status_, 1);

    // This is the default set-up: the dialog changes the printer only when accepted, and its
    // result is ignored. Callers may replace or clear it.
    printerSetup = [](QPrinter& printer, QWidget* parentWidget) {
        QPrintDialog dialog(&printer, parentWidget);
        dialog.exec();
    };

    connect(save, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(print_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(adjust_, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(close, &QPushButton::clicked, this, [this] { Button4Click(); });
}

void TfrmLog::status(const std::string& text)
{
    status_->setStatus(QString::fromStdString(text));
}

QString TfrmLog::statusText() const
{
    return status_->status();
}

void TfrmLog::showLog(const std::vector<std::string>& lines)
{
    // The lines are joined with '\n', so three lines give two breaks. An empty vector empties the
    // memo.
    QStringList text;
    for (const auto& line : lines)
        text << QString::fromStdString(line);
    memo_->setPlainText(text.join(QLatin1Char('\n')));
}

void TfrmLog::showLogGroup(bool visible)
{
    group_->setVisible(visible);
}

void TfrmLog::Button1Click()
{
    status("    Saving LOG-File ....");
    saveDialogFileName_ = evaluation::withExtension(gTextFileName_, "LOG");
    platform::FileDialogRequest request{platform::FileDialogRequest::Kind::Save, "Save Calculation-Log-File",
                                        "ASCII-Files (LOG Files)|*.LOG", "LOG", saveDialogFileName_};
    const auto chosen = host_.askFileName(request);
    // On cancel the label is set empty, not to "File : ". The name proposed for the dialog stays
    // in saveDialogFileName_.
    if (!chosen) {
        fileLabel_->setText(QString());
        status("Saving of LOG-File has been interrupted ...");
        host_.message("Information", "Saving of LOG-File has been interrupted.\n", MsgIcon::Information);
        print_->hide();
        adjust_->hide();
        return;
    }
    // The chosen path is stored and passed to folderChosen before the write, so both hold even
    // when the write below fails.
    saveDialogFileName_ = *chosen;
    if (folderChosen)
        folderChosen(*chosen);
    // The log's lines with CR LF, as Windows-1252 bytes, at most the log buffer.
    std::string bytes = platform::utf8ToCp1252(platform::toCrLf(memo_->toPlainText().toStdString()));
    // The limit counts bytes after CR LF conversion: a log of 70,000 bytes is written as its first
    // 65,535.
    if (bytes.size() > kLogLimit)
        bytes.resize(kLogLimit);
    if (const auto written = platform::replaceFile(*chosen, bytes); !written) {
        status("Unable to store the LOG-File " + *chosen + " !");
        host_.message("Error", "Unable to store the LOG-File : \n" + *chosen + "\n" + written.message(),
                      MsgIcon::Error);
        return;
    }
    status("LOG-File : " + *chosen + " has been saved !");
    // The label shows only the isolated file name, while the status line shows the full path.
    gLogFileName_ = evaluation::IsolateFileName(*chosen);
    fileLabel_->setText(QStringLiteral("File : ") + QString::fromStdString(gLogFileName_));
    print_->show();
    adjust_->show();
}

// saveDialogFileName_ holds the last chosen path, or the proposed name when the last save was
// interrupted, and it names the print in both outcomes. A missing printer counts as a failed
// print.
void TfrmLog::Button2Click()
{
    rich_->setPlainText(memo_->toPlainText());
    QString savedAs;
    if (!printer_ || !printPlainText(rich_->toPlainText(), *printer_, QStringLiteral("Log-File"), &savedAs)) {
        status("Unable to print the Log-File " + saveDialogFileName_ + " !");
        host_.message("Error", "Unable to print the Log-File : \n" + saveDialogFileName_, MsgIcon::Error);
        return;
    }
    const std::string text = "Log-File : " + saveDialogFileName_ + " printed.";
    // The note about where the pages went is added only to the status line, not to the message
    // box.
    status(text + pagesSavedNote(savedAs));
    host_.message("Information", text, MsgIcon::Information);
}

void TfrmLog::Button3Click()
{
    // Nothing happens when no printer is set or printerSetup was cleared.
    if (printer_ && printerSetup)
        printerSetup(*printer_, this);
}

void TfrmLog::Button4Click()
{
    // This restores the state before any save, except that the memo keeps its text. The group is
    // hidden, so the prompt shows until showLogGroup(true) is called.
    gLogFileName_.clear();
    fileLabel_->setText(QStringLiteral("File : "));
    print_->hide();
    adjust_->hide();
    group_->hide();
    close();
    if (frmMain_)
        frmMain_->show();
}

} // namespace tavrix::desk_log
