// quirnpanel: the control panel of the Quirnwatch service.
#include "panel_ui/panel_app.h"
#include "platform/service_manager.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return tavrix::panel_ui::runQuirnpanel(
        [] { return tavrix::platform::openService(tavrix::panel::kServiceName); });
}
