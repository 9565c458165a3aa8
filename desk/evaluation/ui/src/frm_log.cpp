/*
 * Builds the calculation log window as a top-level window named frmLog, with its title, a fixed
 * 640 by 520 size and an 11-pixel font.
 */
#include "evaluation_ui/frm_log.h"

namespace tavrix::evaluation_ui {

TfrmLog::TfrmLog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Logging of calculation"));
    setFixedSize(640, 520);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

} // namespace tavrix::evaluation_ui
