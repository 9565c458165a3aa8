// quirnpanel: the control panel of the Quirnwatch service.
#include "panel_ui/panel_app.h"
#include "platform/program_info.h"
#include "platform/service_manager.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv)
{
    // Answered before Qt starts, so they work without a display.
    static const tavrix::platform::ProgramInfo kInfo{
        "quirnpanel", "Quirnpanel, the control panel of the Quirnwatch service", {""}, ""};
    if (auto code = tavrix::platform::handleInfoOptions(kInfo, argc, argv, std::cout))
        return *code;
    QApplication app(argc, argv);
    return tavrix::panel_ui::runQuirnpanel(
        [] { return tavrix::platform::openService(tavrix::panel::kServiceName); });
}
