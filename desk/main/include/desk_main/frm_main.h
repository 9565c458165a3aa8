// Quirndesk's main window frmMain: it owns the program state, shows the
// state of port and connection, and its buttons and menus start every
// operation. The device conversations, the port selection and the settings
// are the controllers of device/ and desk/settings; this window is their LinkView.
// Its handlers live by concern in frm_main.cpp (controls, start-up and
// quitting), frm_main_download.cpp, frm_main_evaluation.cpp,
// frm_main_ports.cpp and frm_main_menu.cpp.
#pragma once

#include "evaluation/evaluation_state.h"
#include "device/device_link.h"
#include "device/link_view.h"
#include "desk_settings/port_selection.h"
#include "device/program_state.h"
#include "desk_settings/settings.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "serial/serial.h"

#include <QMainWindow>

#include <ctime>

#include <filesystem>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;
class QTimer;

namespace tavrix::desk_log {
class StatusLine;
class TfrmLog;
}
namespace tavrix::windows {
class TfrmDateTime;
}
namespace tavrix::desk_history {
class CalculateFeed;
}

namespace tavrix::desk_main {

// Shows a text file in the desktop's viewer for text files (xdg-open),
// started from an argument vector; false when xdg-open is missing or says
// within a moment that it cannot. The program does not wait for the viewer.
bool openInTextViewer(const std::filesystem::path& file);

// What the main window works with.
struct DeskContext {
    platform::Host& host;
    platform::Registry* registry = nullptr;   // the settings store; may be null
    serial::SerialPorts& ports;
    std::filesystem::path workDir = ".";
    // Brings the USB driver's entries up to date before they are read.
    std::function<void()> refreshDriverEntries;
    std::function<platform::OsVersion()> osVersion = platform::queryOsVersion;
    // The system text editor of the debug traces.
    std::function<bool(const std::filesystem::path&)> openInEditor = openInTextViewer;
    // The history every successful Calculate adds to; empty: the program
    // keeps none.
    std::filesystem::path historyFile = {};
};

// The other windows, created beside the main window.
struct DeskWindows {
    QWidget* frmInfo = nullptr;
    QDialog* frmAbout = nullptr;
    QWidget* frmChart = nullptr;
    desk_log::TfrmLog* frmLog = nullptr;
    windows::TfrmDateTime* frmDateTime = nullptr;
    QWidget* frmOnline = nullptr;
    QWidget* frmHistory = nullptr;
};

class TfrmMain : public QMainWindow, public device::LinkView {
public:
    explicit TfrmMain(DeskContext context, QWidget* parent = nullptr);
    ~TfrmMain() override;

    void setWindows(const DeskWindows& windows) { windows_ = windows; }
    // The program's printer, and the printer set-up dialog for it.
    void setPrinter(QPrinter* printer) { printer_ = printer; }
    std::function<void(QPrinter&, QWidget* parent)> printerSetup;

    device::ProgramState& state() { return state_; }
    evaluation::EvaluationState& evaluationState() { return evaluation_; }
    device::DeviceLink& deviceLink() { return link_; }
    platform::Host& host() { return context_.host; }
    platform::Clock& clock() { return context_.ports.clock(); }
    // The working folder: the fixed-name files of the download and the
    // evaluation live there. The open and save dialogs move it to the
    // folder of the file chosen.
    const std::filesystem::path& workDir() const { return workDir_; }
    void followDialog(const std::filesystem::path& chosen);
    desk_settings::PortSelection& portSelection() { return selection_; }
    // The feed of the history from Calculate; null when the program keeps none.
    desk_history::CalculateFeed* historyFeed() { return historyFeed_.get(); }

    // The caption: the program's title line with the version text.
    static QString titleLine();
    // The status line's whole text.
    QString statusText() const;
    void showStatus(const std::string& text);
    // Set once the program was told to end; the window does nothing more.
    bool programEnded() const { return programEnded_; }
    // Called at the orderly end instead of ending the event loop (tests).
    std::function<void()> onEndProgram;

    // --- handlers ---
    void FormCreate();
    void FormShow();
    // Quit procedure A; true when the window may close.
    bool FormCloseQuery();
    void ProgrammBeenden1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button1Click();
    void Button7Click();
    void RohDatenLaden1Click();
    void SyncMitPCClick();
    void Setasdesired1Click();
    // Sets the device clock: from the computer's clock, or from the date and
    // time dialog's hand-over text.
    void StelleUhrDatum(bool fromPC);
    void COMPort1Click() { selection_.COMPort1Click(); }
    void COMPort2Click() { selection_.COMPort2Click(); }
    void COMPort3Click() { selection_.COMPort3Click(); }
    void COMPort4Click() { selection_.COMPort4Click(); }
    void Timer1Timer();
    void Timer2Timer();
    void Datenanzeigen1Click();
    void Info1Click();
    void InfoCSVDateien1Click();
    void LogFenster1Click();
    void History1Click();
    void Debug1Click();
    void Debugaus1Click();
    void Zeilenweiseein1Click();
    void Zeilenweiseaus1Click();
    void GetReg() { settings_.GetReg(); }
    void SetReg() { settings_.SetReg(); }

    // --- LinkView ---
    void setProgressRange(int maximum) override;
    void setProgressPosition(int position) override;
    void showTransferCounts(int previous, int current) override;
    void showProgressControls(bool visible) override;
    void setTransferTimer(bool on) override;
    void setPortWatch(bool on) override;
    void setReadButtonEnabled(bool enabled) override;
    void setSaveButtonEnabled(bool enabled) override;
    void setCalculateButtonEnabled(bool enabled) override;
    void showRawDataGroup(bool visible) override;
    void showResultGroup(bool visible) override;
    void setPortStateLine(const std::string& text) override;
    void setFileLabel(const std::string& text) override;
    void clearRawLines() override;
    void addRawLine(const std::string& line) override;
    void calculate() override { Button4Click(); }
    void endProgram() override;
    void readSettings() override { GetReg(); }
    void writeSettings() override { SetReg(); }
    void setPortLine(const std::string& text) override;
    void setUsbSearchLines(const std::string& label7, const std::string& label10) override;
    void setSyncItemEnabled(bool enabled) override;
    void setAdjustItemEnabled(bool enabled) override;
    void setLoadRawItemEnabled(bool enabled) override;
    void setComItemChecked(int item, bool checked) override;
    void setComItemEnabled(int item, bool enabled) override;
    void repaintWindow() override;

    // --- controls, under their designer names; the window owns them ---
    QGroupBox* GroupBox1 = nullptr;   // "State of port and connection"
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label10 = nullptr;
    QGroupBox* GroupBox2 = nullptr;   // "Data-Management"
    QPushButton* Button2 = nullptr;
    QPushButton* Button5 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;   // "Display rawdata"
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Panel1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;   // "Calculated data :"
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label9 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    desk_log::StatusLine* StatusBar1Text = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    // After printing, the rich-text control stays in front for five seconds.
    QTimer* PrintWait = nullptr;

    QMenu* Datei1 = nullptr;
    QAction* RohDatenLaden1 = nullptr;
    QAction* ProgrammBeenden1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* COMPort1 = nullptr;
    QAction* COMPort2 = nullptr;
    QAction* COMPort3 = nullptr;
    QAction* COMPort4 = nullptr;
    QMenu* Uhr1 = nullptr;
    QAction* SyncMitPC = nullptr;
    QAction* Setasdesired1 = nullptr;
    QMenu* Anzeige1 = nullptr;
    QAction* LogFenster1 = nullptr;
    QAction* History1 = nullptr;
    QMenu* Auswertung1 = nullptr;
    QAction* Debug1 = nullptr;
    QAction* Debugaus1 = nullptr;
    QAction* Zeilenweiseein1 = nullptr;
    QAction* Zeilenweiseaus1 = nullptr;
    QMenu* OnlineVersion1 = nullptr;
    QAction* Datenanzeigen1 = nullptr;
    QMenu* Tavrix1 = nullptr;
    QAction* Info1 = nullptr;
    QAction* InfoCSVDateien1 = nullptr;
    // COMPort1 ... COMPort4 by their 1-based number.
    QAction* comItem(int item) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildDataManagementGroup(QWidget* central);
    void buildRawDataGroup(QWidget* central);
    void buildPortStateGroup(QWidget* central);
    void buildCalculatedDataGroup();
    void buildStatusBar();
    void buildTimers();
    void connectButtons();
    void buildMenu();
    void releaseIntervalTable();
    void showCalculatedData(bool visible);
    void showLogGroup(bool visible);
    void status(const std::string& text);
    std::filesystem::path resolve(const std::string& chosen) const;
    std::tm localNow() const;
    void hideRichEdit();

    DeskContext context_;
    device::ProgramState state_;
    evaluation::EvaluationState evaluation_;
    device::DeviceLink link_;
    desk_settings::PortSelection selection_;
    desk_settings::Settings settings_;
    DeskWindows windows_;
    std::unique_ptr<desk_history::CalculateFeed> historyFeed_;
    QPrinter* printer_ = nullptr;
    std::filesystem::path workDir_;
    // File names of the two save dialogs, proposed or chosen.
    std::string rawDialogFileName_;
    std::string calcDialogFileName_ = "Quirn_";
    bool programEnded_ = false;
};

} // namespace tavrix::desk_main
