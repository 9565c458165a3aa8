// quirnpanel-probe: quirnpanel's own start-up and window (tavrix_panel_ui),
// driven without a user, for the screenshot script. Built beside the tests,
// never shipped.
//
//   quirnpanel-probe [--service PROGRAM] [--screenshots FOLDER [--cycle]] [--quit-after SECONDS]
//
//   --service PROGRAM      runs PROGRAM as the service Quirnwatch under the
//                          built-in supervisor (else the service manager that
//                          quirnpanel uses)
//   --screenshots FOLDER   saves panel-stopped.png once the first status is
//                          shown, then quits
//   --cycle                with --screenshots: then presses "Start &service",
//                          saves panel-running.png once a record is shown,
//                          presses "Sto&p service" and saves panel-stopped-after.png
//   --quit-after SECONDS   quits after that time
#include "panel_ui/panel_app.h"
#include "platform/service_manager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrix;

namespace {

struct Options {
    std::string service;
    QString shots;
    bool cycle = false;
    int quitAfterMs = 0;
};

void save(panel_ui::TForm1& form, const Options& o, const char* name)
{
    const QString file = o.shots + "/" + name;
    if (!form.grab().save(file))
        std::fprintf(stderr, "quirnpanel-probe: cannot save %s\n", file.toLocal8Bit().constData());
}

// The steps of --screenshots, one check every 100 ms.
void drive(panel_ui::TForm1& form, const Options& o)
{
    auto* timer = new QTimer(&form);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, o, step] {
        const QString status = form.statusText();
        switch (*step) {
        case 0:
            if (status == "Service not running !" || status == "Service running !") {
                save(form, o, status == "Service running !" ? "panel-running.png" : "panel-stopped.png");
                if (!o.cycle) {
                    QApplication::quit();
                    return;
                }
                form.Button3->click();
                *step = 1;
            }
            return;
        case 1:
            if (status == "Service running !" && !form.Edit10->text().isEmpty() && !form.serviceBusy()) {
                save(form, o, "panel-running.png");
                form.Button4->click();
                *step = 2;
            }
            return;
        case 2:
            if (status == "Service was stopped !") {
                save(form, o, "panel-stopping.png");
                *step = 3;
            }
            return;
        default:
            if (status == "Service not running !") {
                save(form, o, "panel-stopped-after.png");
                QApplication::quit();
            }
            return;
        }
    });
    timer->start(100);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--service" && i + 1 < argc)
            o.service = argv[++i];
        else if (a == "--screenshots" && i + 1 < argc)
            o.shots = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--cycle")
            o.cycle = true;
        else if (a == "--quit-after" && i + 1 < argc)
            o.quitAfterMs = std::atoi(argv[++i]) * 1000;
        else {
            std::fprintf(stderr, "quirnpanel-probe: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    panel::ServiceOpener opener = [] { return platform::openService(panel::kServiceName); };
    if (!o.service.empty())
        opener = [program = o.service] {
            return platform::openSupervisedService(panel::kServiceName, {program, "--service"},
                                                   platform::SystemClock::instance());
        };
    return panel_ui::runQuirnpanel(opener, [&o](panel_ui::TForm1& form) {
        if (!o.shots.isEmpty())
            drive(form, o);
        if (o.quitAfterMs > 0)
            QTimer::singleShot(o.quitAfterMs, &form, [] { QApplication::quit(); });
    });
}
