/*
 * Opens the settings store, stops with an error box on a damaged or failed one, and otherwise runs
 * the window until the event loop ends.
 */
#include "panel_ui/panel_app.h"

#include "platform/registry.h"

#include <QApplication>
#include <QMessageBox>

namespace tavrix::panel_ui {

int runQuirnpanel(const panel::ServiceOpener& openService, const std::function<void(TForm1&)>& started)
{
    platform::Store store = platform::openDefaultStore();
    if (store.state == platform::StoreState::Damaged || store.state == platform::StoreState::Failed) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"),
                              QString::fromStdString(platform::damagedStoreText(store.file)));
        return 1;
    }
    PanelContext context;
    context.registry = store.registry.get();
    context.openService = openService;
    // Made after the store, so it is destroyed first and its registry pointer stays valid.
    TForm1 Form1(std::move(context));
    if (started)
        started(Form1);
    Form1.show();
    return QApplication::exec();
}

} // namespace tavrix::panel_ui
