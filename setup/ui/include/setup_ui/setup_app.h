// Quirnsetup's start: the single-instance check, then the window and the
// event loop.
#pragma once

#include "setup/launcher.h"
#include "setup_ui/frm_launcher.h"

#include "platform/host.h"
#include "platform/single_instance.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavrix::setup_ui {

// Takes the mutex "Quirnsetup_Mutex". When another copy holds it, shows the
// second-copy box and returns the exit code (0); otherwise keeps the mutex in
// `mutex` and returns nullopt.
std::optional<int> checkSingleInstance(platform::Host& host, std::unique_ptr<platform::NamedMutex>& mutex);

// The whole program in the running QApplication: the single-instance check,
// the window centred on the desktop and shown, the event loop until it is
// closed. `started`, when given, gets the window once it is shown. Returns
// the exit code.
int runQuirnsetup(platform::Host& host, setup::ProcessStarter& starter,
                  const std::function<void(TForm1&)>& started = {});

} // namespace tavrix::setup_ui
