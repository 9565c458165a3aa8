// The main window's port controls: the COM items, the port watch and the
// lines of the port and connection state.
#include "desk_main/frm_main.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

namespace tavrix::desk_main {

QAction* TfrmMain::comItem(int item) const
{
    // `item` must be 1 to 4; 1 gives COMPort1 and 4 gives COMPort4.
    QAction* const items[] = {COMPort1, COMPort2, COMPort3, COMPort4};
    return items[item - 1];
}

void TfrmMain::Timer2Timer()
{
    // Once the program has ended, a tick that is still queued does nothing.
    if (programEnded_)
        return;
    selection_.Timer2Timer();
}

void TfrmMain::setPortWatch(bool on)
{
    // The watch is never started after the program has ended, even when asked to.
    if (on && !programEnded_)
        Timer2->start();
    else
        Timer2->stop();
}

void TfrmMain::setPortStateLine(const std::string& text)
{
    Label6->setText(QString::fromStdString(text));
}

void TfrmMain::setPortLine(const std::string& text) { Label5->setText(QString::fromStdString(text)); }

void TfrmMain::setUsbSearchLines(const std::string& label7, const std::string& label10)
{
    Label7->setText(QString::fromStdString(label7));
    Label10->setText(QString::fromStdString(label10));
}

// Enabled by Button4Click after a calculation that gave a report.
void TfrmMain::setSyncItemEnabled(bool enabled) { SyncMitPC->setEnabled(enabled); }
void TfrmMain::setAdjustItemEnabled(bool enabled) { Setasdesired1->setEnabled(enabled); }
void TfrmMain::setLoadRawItemEnabled(bool enabled) { RohDatenLaden1->setEnabled(enabled); }

void TfrmMain::setComItemChecked(int item, bool checked)
{
    comItem(item)->setChecked(checked);
}

void TfrmMain::setComItemEnabled(int item, bool enabled)
{
    comItem(item)->setEnabled(enabled);
}

} // namespace tavrix::desk_main
