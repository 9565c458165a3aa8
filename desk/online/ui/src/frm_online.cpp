#include "online_ui/frm_online.h"

#include <QCloseEvent>

namespace tavrix::online_ui {

TfrmOnline::TfrmOnline(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmOnline"));
    setWindowTitle(QStringLiteral("Display"));
    setFixedSize(701, 475);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

void TfrmOnline::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (frmMain_)
        frmMain_->show();
}

} // namespace tavrix::online_ui
