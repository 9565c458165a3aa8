// quirnsetup: the start program of the Tavrix installation CD.
#include "setup_ui/launcher_host.h"
#include "setup_ui/setup_app.h"

#include "platform/clock.h"

#include "platform/program_info.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    // Answered before Qt starts, so they work without a display.
    static const tavrix::platform::ProgramInfo kInfo{
        "quirnsetup", "Quirnsetup, the start program of the Tavrix installation CD", {""}, ""};
    if (auto code = tavrix::platform::handleInfoOptions(kInfo, argc, argv, std::cout))
        return *code;
    QApplication app(argc, argv);
    tavrix::setup_ui::LauncherHost host;
    auto& clock = tavrix::platform::SystemClock::instance();
    tavrix::setup::PosixStarter starter(clock, [&](tavrix::platform::Clock::Duration d) { host.waitBlocked(clock, d); });
    return tavrix::setup_ui::runQuirnsetup(host, starter);
}
