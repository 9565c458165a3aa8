// Quirnsetup's start.
#include "setup_ui/setup_app.h"

#include "forms/window_helpers.h"
#include "platform/registry.h"

#include <QApplication>

#include <exception>

namespace tavrix::setup_ui {

std::optional<int> checkSingleInstance(platform::Host& host, std::unique_ptr<platform::NamedMutex>& mutex)
{
    auto result = platform::NamedMutex::Result::Failed;
    mutex = platform::NamedMutex::create(setup::kMutexName, result);
    if (result == platform::NamedMutex::Result::AlreadyExists) {
        host.message(setup::kSecondCopyCaption, setup::kSecondCopyText);
        return 0;
    }
    // A mutex that cannot be made at all does not stop the launcher.
    return std::nullopt;
}

int runQuirnsetup(platform::Host& host, setup::ProcessStarter& starter, const std::function<void(TForm1&)>& started)
{
    std::unique_ptr<platform::NamedMutex> mutex;
    if (auto exitCode = checkSingleInstance(host, mutex))
        return *exitCode;

    try {
#ifdef _WIN32
        // The reader's keys in the registry tell whether it is installed.
        platform::Store store = platform::openDefaultStore();
        setup::Launcher launcher(host, starter, setup::ReaderCheck::Store, store.registry.get());
#else
        // The desktop's application for PDF files stands for the reader.
        setup::Launcher launcher(host, starter, setup::ReaderCheck::Desktop);
#endif
        TForm1 Form1(launcher);
        forms::centre(Form1);
        Form1.show();
        Form1.activateWindow();
        if (started)
            started(Form1);
        return QApplication::exec();
    } catch (const std::exception& e) {
        host.message("Quirnsetup", e.what(), platform::MsgIcon::Error);
        return 1;
    }
}

} // namespace tavrix::setup_ui
