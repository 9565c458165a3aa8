// The main window's menu bar, and the items that show other windows or
// switch the evaluation's traces.
#include "desk_main/frm_main.h"

#include "desk_log/frm_log.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>

namespace tavrix::desk_main {

// Each menu and item gets the object name of its member pointer; every item's triggered signal
// calls its handler through a member pointer. The handlers that change items through these
// pointers assume this has run.
void TfrmMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [&](const char* name, const char* title) {
        QMenu* m = bar->addMenu(QString::fromUtf8(title));
        m->setObjectName(QString::fromUtf8(name));
        return m;
    };
    auto addItem = [&](QMenu* m, const char* name, const char* text, void (TfrmMain::*handler)()) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromUtf8(name));
        // Connecting with this window as the receiver context ends the connection when the window
        // is destroyed.
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };

    Datei1 = addMenu("Datei1", "&File");
    RohDatenLaden1 = addItem(Datei1, "RohDatenLaden1", "Load  &Raw-Data", &TfrmMain::RohDatenLaden1Click);
    ProgrammBeenden1 = addItem(Datei1, "ProgrammBeenden1", "&Quit", &TfrmMain::ProgrammBeenden1Click);

    N1 = addMenu("N1", "RS-232-&COM-Port");
    COMPort1 = addItem(N1, "COMPort1", "COM &1", &TfrmMain::COMPort1Click);
    COMPort2 = addItem(N1, "COMPort2", "COM &2", &TfrmMain::COMPort2Click);
    COMPort3 = addItem(N1, "COMPort3", "COM &3", &TfrmMain::COMPort3Click);
    COMPort4 = addItem(N1, "COMPort4", "COM &4", &TfrmMain::COMPort4Click);
    // The COM items take check marks, which the port code sets through setComItemChecked.
    for (QAction* item : {COMPort1, COMPort2, COMPort3, COMPort4})
        item->setCheckable(true);

    Uhr1 = addMenu("Uhr1", "Date- and &Time");
    SyncMitPC = addItem(Uhr1, "SyncMitPC", "S&ync with PC", &TfrmMain::SyncMitPCClick);
    // Syncing stays disabled until a calculation with a report enables it.
    SyncMitPC->setEnabled(false);
    Setasdesired1 = addItem(Uhr1, "Setasdesired1", "Adjust &manually", &TfrmMain::Setasdesired1Click);

    Anzeige1 = addMenu("Anzeige1", "Dis&play");
    LogFenster1 = addItem(Anzeige1, "LogFenster1", "&Log-Window", &TfrmMain::LogFenster1Click);
    History1 = addItem(Anzeige1, "History1", "&History", &TfrmMain::History1Click);

    Auswertung1 = addMenu("Auswertung1", "Calcula&tion");
    Debug1 = addItem(Auswertung1, "Debug1", "Debug &on", &TfrmMain::Debug1Click);
    Debugaus1 = addItem(Auswertung1, "Debugaus1", "Debug o&ff", &TfrmMain::Debugaus1Click);
    Zeilenweiseein1 = addItem(Auswertung1, "Zeilenweiseein1", "Line&wise on", &TfrmMain::Zeilenweiseein1Click);
    Zeilenweiseaus1 = addItem(Auswertung1, "Zeilenweiseaus1", "Linew&ise off", &TfrmMain::Zeilenweiseaus1Click);
    // Each switch is a pair of checkable items whose handlers keep exactly one of the two checked.
    for (QAction* item : {Debug1, Debugaus1, Zeilenweiseein1, Zeilenweiseaus1})
        item->setCheckable(true);
    // At the start only "Linewise off" is checked; neither debug item is.
    Zeilenweiseaus1->setChecked(true);

    OnlineVersion1 = addMenu("OnlineVersion1", "&Online-Model");
    Datenanzeigen1 = addItem(OnlineVersion1, "Datenanzeigen1", "Sh&ow data", &TfrmMain::Datenanzeigen1Click);
    // The online menu is neither shown nor enabled here.
    OnlineVersion1->menuAction()->setVisible(false);
    OnlineVersion1->menuAction()->setEnabled(false);

    Tavrix1 = addMenu("Tavrix1", "&Tavrix");
    Info1 = addItem(Tavrix1, "Info1", "&Info System", &TfrmMain::Info1Click);
    InfoCSVDateien1 = addItem(Tavrix1, "InfoCSVDateien1", "Info CS&V-Files", &TfrmMain::InfoCSVDateien1Click);
    // Enabled again by showCalculatedData(true) after a calculation.
    InfoCSVDateien1->setEnabled(false);
}

void TfrmMain::Datenanzeigen1Click()
{
    // The main window hides before the online window is shown.
    hide();
    if (windows_.frmOnline) {
        windows_.frmOnline->show();
        // Clears any minimized or maximized state the online window was left in.
        windows_.frmOnline->setWindowState(Qt::WindowNoState);
        // Shown, it becomes the active window, whose activation starts its timer.
        windows_.frmOnline->activateWindow();
    }
}

void TfrmMain::Info1Click()
{
    if (windows_.frmAbout)
        windows_.frmAbout->exec();
}

void TfrmMain::InfoCSVDateien1Click()
{
    context_.host.message(
        "How to import QX-data into (c) Microsoft-Excel",
        "Open the file explorer.\nNavigate to the Tavrix folder.\nThere you find files with '.CSV'-extension.\n\n"
        "Please open these files with (c)Microsoft-Excel\nvia  'File Open'\nand the ' \".CSV\"-file '-option\n"
        "for the filetype.\n\nYou can't open them as '.XLS'-files !!!");
}

void TfrmMain::LogFenster1Click()
{
    if (windows_.frmLog)
        windows_.frmLog->show();
}

void TfrmMain::History1Click()
{
    if (!windows_.frmHistory)
        return;
    windows_.frmHistory->show();
    // Only the minimized bit is removed, so a maximized history window stays maximized.
    windows_.frmHistory->setWindowState(windows_.frmHistory->windowState() & ~Qt::WindowMinimized);
    windows_.frmHistory->raise();
    windows_.frmHistory->activateWindow();
}

void TfrmMain::Debug1Click()
{
    // Read by the evaluation when it next calculates.
    evaluation_.gDebug = true;
    Debug1->setChecked(true);
    Debugaus1->setChecked(false);
}

void TfrmMain::Debugaus1Click()
{
    evaluation_.gDebug = false;
    Debug1->setChecked(false);
    Debugaus1->setChecked(true);
}

void TfrmMain::Zeilenweiseein1Click()
{
    // Like the debug pair, this sets the evaluation's flag and swaps the two check marks.
    evaluation_.gLinewise = true;
    Zeilenweiseein1->setChecked(true);
    Zeilenweiseaus1->setChecked(false);
}

void TfrmMain::Zeilenweiseaus1Click()
{
    evaluation_.gLinewise = false;
    Zeilenweiseein1->setChecked(false);
    Zeilenweiseaus1->setChecked(true);
}

} // namespace tavrix::desk_main
