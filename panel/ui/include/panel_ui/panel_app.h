// Quirnpanel's start-up, shared by the quirnpanel program and the test
// programs that drive its window: the settings store, the window Form1 on
// the given service opener, and the event loop.
#pragma once

#include "panel/panel_service.h"
#include "panel_ui/frm_panel.h"

#include <functional>

namespace tavrix::panel_ui {

// Runs the program in the running QApplication. A damaged store stops it
// before the window with the "Error" box that names the file (exit code 1).
// `started`, when given, gets the window once it exists, before it is shown.
int runQuirnpanel(const panel::ServiceOpener& openService, const std::function<void(TForm1&)>& started = {});

} // namespace tavrix::panel_ui
