// The calculation log window frmLog: the log of the last evaluation, with
// saving and printing. Its group "Calculation Log" is shown by a successful
// calculation and hidden by loading a listing, by a calculation without a
// report and by "&Close"; until then the panel behind it asks the user to
// calculate first.
#pragma once

#include "platform/host.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPrinter;
class QPushButton;
class QGroupBox;
class QPlainTextEdit;
class QTextEdit;

namespace tavrix::desk_log {

class StatusLine;

class TfrmLog : public QWidget {
public:
    // `gTextFileName` is the program's default name of the calculated data,
    // from which the log's name is proposed.
    TfrmLog(platform::Host& host, const std::string& gTextFileName, QWidget* parent = nullptr);

    // The main window, shown again by "&Close".
    void setMainWindow(QWidget* frmMain) { frmMain_ = frmMain; }
    // The program's printer; "&Adjust printer" sets it up with `printerSetup`.
    void setPrinter(QPrinter* printer) { printer_ = printer; }
    std::function<void(QPrinter&, QWidget* parent)> printerSetup;
    // Called with the path chosen in the save dialog: the program's working
    // folder follows it.
    std::function<void(const std::filesystem::path& chosen)> folderChosen;

    // The evaluation's log lines (UTF-8), the memo's whole content.
    void showLog(const std::vector<std::string>& lines);
    // The group "Calculation Log".
    void showLogGroup(bool visible);

    // --- handlers ---
    void Button1Click();   // "&Save Log-File"
    void Button2Click();   // "&Print Log-File"
    void Button3Click();   // "&Adjust printer"
    void Button4Click();   // "&Close"

    // The status line's whole text.
    QString statusText() const;
    const std::string& gLogFileName() const { return gLogFileName_; }
    // The file name of the log save dialog: proposed or chosen.
    const std::string& saveDialogFileName() const { return saveDialogFileName_; }

    // The log text is written as at most this many characters.
    static constexpr std::size_t kLogLimit = 65535;

private:
    void status(const std::string& text);

    platform::Host& host_;
    const std::string& gTextFileName_;
    QWidget* frmMain_ = nullptr;
    QPrinter* printer_ = nullptr;
    std::string gLogFileName_;
    std::string saveDialogFileName_ = "Quirn_";

    QGroupBox* group_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* adjust_ = nullptr;
    StatusLine* status_ = nullptr;
    QTextEdit* rich_ = nullptr;
};

} // namespace tavrix::desk_log
