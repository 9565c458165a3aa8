// The chart window, with caption and size.
#include "windows/frm_chart.h"

#include "windows/pictures.h"

#include <QCloseEvent>

namespace tavrix::windows {

TfrmChart::TfrmChart(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmChart"));
    setWindowTitle(QStringLiteral("3-D Bargraph "));
    setFixedSize(979, 776);
    setFont(formFont(11));
}

void TfrmChart::setDataName(const QString& textFileName)
{
    setWindowTitle(QStringLiteral("3-D Bargraph ") + textFileName);
}

void TfrmChart::closeEvent(QCloseEvent* event)
{
    // Closing hides the window; the main window comes back.
    event->accept();
    if (frmMain_)
        frmMain_->show();
}

} // namespace tavrix::windows
