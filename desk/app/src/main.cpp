// quirndesk: the desktop program of the Tavrix detector.
#include "desk_app/desk_app.h"
#include "link_ui/qt_host.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tavrix::link_ui::QtHost host;
    return tavrix::desk_app::runQuirndesk(host);
}
