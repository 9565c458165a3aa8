// Quirnsetup's message boxes.
#include "setup_ui/launcher_host.h"

#include <QApplication>

#include <algorithm>
#include <chrono>

namespace tavrix::setup_ui {

void LauncherHost::build(QMessageBox& box, const platform::MessageBoxRequest& request)
{
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

platform::MsgAnswer LauncherHost::messageBox(const platform::MessageBoxRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    build(box, request);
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
    // Short slices on the clock; the window repaints between them, while
    // clicks and keys wait until the start has been decided.
    constexpr platform::Clock::Duration kSlice = std::chrono::milliseconds(20);
    const auto end = clock.now() + d;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
        const auto left = end - clock.now();
        if (left <= platform::Clock::Duration::zero())
            break;
        clock.sleep(std::min(left, kSlice));
    }
}

} // namespace tavrix::setup_ui
