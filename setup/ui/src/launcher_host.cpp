// Quirnsetup's message boxes.
#include "setup_ui/launcher_host.h"

#include "forms/window_helpers.h"

#include <QApplication>

namespace tavrix::setup_ui {

void LauncherHost::build(QMessageBox& box, const platform::MessageBoxRequest& request)
{
    // Plain text keeps any markup in the request from being rendered. OK is the only and default
    // button, so Enter closes the box.
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

platform::MsgAnswer LauncherHost::messageBox(const platform::MessageBoxRequest& request)
{
    // The box is parented to the active window. The answer is always Ok, since that is the box's
    // only button.
    QMessageBox box(QApplication::activeWindow());
    build(box, request);
    // A probe that returns true stands for the click, and exec is never entered.
    if (beforeShow && beforeShow(box))
        return platform::MsgAnswer::Ok;
    box.exec();
    return platform::MsgAnswer::Ok;
}

void LauncherHost::beep()
{
    QApplication::beep();
}

void LauncherHost::processEvents()
{
    QCoreApplication::processEvents();
}

void LauncherHost::waitBlocked(platform::Clock& clock, platform::Clock::Duration d)
{
    // The window repaints, while clicks and keys wait until the start has
    // been decided.
    forms::waitBlocked(clock, d);
}

} // namespace tavrix::setup_ui
