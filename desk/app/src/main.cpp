// quirndesk: the desktop program of the Tavrix detector.
#include "desk_app/desk_app.h"
#include "desk_main/qt_host.h"
#include "platform/system.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    using namespace tavrix;
    // Answered before Qt starts, so they work without a display.
    if (auto code = platform::handleInfoOptions(desk_app::programInfo(), argc, argv, std::cout))
        return *code;
    // A detector pulled out mid-write must not end the program.
    platform::ignoreBrokenPipe();
    QApplication app(argc, argv);
    desk_main::QtHost host;
    std::vector<std::string> args;
    for (const QString& arg : QCoreApplication::arguments())
        args.push_back(arg.toStdString());
    desk_app::enterWorkFolder(host, args, platform::processEnvironment());
    return desk_app::runQuirndesk(host);
}
