// quirnsetup-probe: quirnsetup's own start-up and window (tavrix_setup_ui),
// driven without a user, for the screenshot script. Built beside the tests,
// never shipped.
//
//   quirnsetup-probe --screenshots FOLDER
//
// Saves the window as quirnsetup-Form1.png, then presses "Info
// &USB-Treiber/Drivers" and "&Handbuch Deutsch" (whose CD folder is missing
// beside the probe) and quits. Every message box (the reader box at
// activation, the second-copy box when another copy runs) is saved as
// quirnsetup-box-N-CAPTION.png and answered with OK.
#include "setup_ui/launcher_host.h"
#include "setup_ui/setup_app.h"

#include "platform/clock.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace tavrix;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc)
            shots = QString::fromLocal8Bit(argv[++i]);
    }
    if (shots.isEmpty()) {
        std::fprintf(stderr, "usage: quirnsetup-probe --screenshots FOLDER\n");
        return 2;
    }

    setup_ui::LauncherHost host;
    int boxes = 0;
    host.beforeShow = [&](QMessageBox& box) {
        box.show();
        QApplication::processEvents();
        const QString caption = box.windowTitle().replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), {});
        box.grab().save(shots + QStringLiteral("/quirnsetup-box-%1-%2.png").arg(++boxes).arg(caption));
        box.hide();
        return true;
    };
    auto& clock = platform::SystemClock::instance();
    setup::PosixStarter starter(clock, [&](platform::Clock::Duration d) { host.waitBlocked(clock, d); });
    return setup_ui::runQuirnsetup(host, starter, [&](setup_ui::TForm1& form) {
        QTimer::singleShot(800, &form, [&form, shots] {
            form.grab().save(shots + QStringLiteral("/quirnsetup-Form1.png"));
            form.Button1->click();
            form.Button5->click();
            form.close();
        });
    });
}
