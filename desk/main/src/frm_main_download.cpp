// The main window's device commands: the download, clearing the memory and
// setting the device clock, with the transfer's progress controls.
#include "desk_main/frm_main.h"

#include "evaluation/datetime_text.h"
#include "windows/frm_date_time.h"

#include <QLineEdit>
#include <QLabel>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace tavrix::desk_main {

using platform::MsgIcon;

void TfrmMain::Button2Click()
{
    link_.Button2Click();
}

void TfrmMain::Button5Click()
{
    link_.Button5Click();
}

void TfrmMain::SyncMitPCClick()
{
    StelleUhrDatum(true);
}

void TfrmMain::StelleUhrDatum(bool fromPC)
{
    if (fromPC || !windows_.frmDateTime) {
        link_.StelleUhrDatum(true);
        return;
    }
    // The dialog's text, read back as a date and time of the same locale.
    const std::string text = windows_.frmDateTime->handOverText().toStdString();
    const auto picked = evaluation::parseDateTimeText(text);
    if (!picked) {
        context_.host.message("Error", "'" + text + "' is not a valid date and time", MsgIcon::Error);
        return;
    }
    link_.StelleUhrDatum(false, *picked);
}

void TfrmMain::Setasdesired1Click()
{
    if (windows_.frmDateTime)
        windows_.frmDateTime->exec();
}

void TfrmMain::Timer1Timer()
{
    ProgressBar1->setValue(std::min(state_.gRxCount, ProgressBar1->maximum()));
    Edit1->setText(QString::number(state_.gRxPrevCount));
    Edit2->setText(QString::number(state_.gRxCount));
    QWidget::repaint();
}

void TfrmMain::setProgressRange(int maximum) { ProgressBar1->setMaximum(std::max(maximum, 1)); }

void TfrmMain::setProgressPosition(int position)
{
    // The bar follows every byte taken from the port; painting it for each
    // one would hold up the transfer's end, so the paints are left to the
    // next turn of the event loop.
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(std::clamp(position, 0, ProgressBar1->maximum()));
    ProgressBar1->setUpdatesEnabled(true);
}

void TfrmMain::showTransferCounts(int previous, int current)
{
    Edit1->setText(QString::number(previous));
    Edit2->setText(QString::number(current));
}

void TfrmMain::showProgressControls(bool visible)
{
    for (QLineEdit* e : {Edit1, Edit2}) {
        e->setVisible(visible);
        if (visible)
            e->clear();
    }
    Label1->setVisible(visible);
    Label2->setVisible(visible);
    ProgressBar1->setVisible(visible);
}

void TfrmMain::setTransferTimer(bool on) { on ? Timer1->start() : Timer1->stop(); }

void TfrmMain::setReadButtonEnabled(bool enabled) { Button2->setEnabled(enabled); }
void TfrmMain::setSaveButtonEnabled(bool enabled) { Button3->setEnabled(enabled); }

void TfrmMain::showRawDataGroup(bool visible) { GroupBox3->setVisible(visible); }

void TfrmMain::clearRawLines() { Memo1->clear(); }

void TfrmMain::addRawLine(const std::string& line)
{
    Memo1->appendPlainText(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
}

} // namespace tavrix::desk_main
