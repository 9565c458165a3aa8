// Quirndesk's start-up.
#include "desk_app/desk_app.h"

#include "desk_history/calculate_feed.h"
#include "forms/window_helpers.h"
#include "history/history_store.h"
#include "platform/registry.h"
#include "platform/usb_discovery.h"
#include "serial/posix_backend.h"

#include <QApplication>

#include <algorithm>
#include <QDir>
#include <QGuiApplication>

namespace tavrix::desk_app {

// `mutex` is always overwritten with what create returns; runQuirndesk keeps it in a local that
// lives until the event loop has ended, so the name stays taken for the whole run.
std::optional<int> checkSingleInstance(platform::Host& host, std::unique_ptr<platform::NamedMutex>& mutex)
{
    // Preset to Failed; only AlreadyExists stops the program below, so any other outcome of create
    // lets start-up go on.
    auto result = platform::NamedMutex::Result::Failed;
    mutex = platform::NamedMutex::create(kMutexName, result);
    if (result == platform::NamedMutex::Result::AlreadyExists) {
        host.message("Caution !", "You already startet one instance !\n\nThe software can be run only once at a time !",
                     platform::MsgIcon::Error);
        // A second start is not an error, so it ends with exit code 0.
        return 0;
    }
    // A mutex that cannot be made at all does not stop the program.
    return std::nullopt;
}

std::optional<int> checkSettingsStore(platform::Host& host, const platform::Store& store)
{
    // Only a Damaged store stops start-up; an absent store, or one that can be used, gives
    // nullopt.
    if (store.state != platform::StoreState::Damaged)
        return std::nullopt;
    host.message("Error", platform::damagedStoreText(store.file), platform::MsgIcon::Error);
    return 1;
}

const platform::ProgramInfo& programInfo()
{
    // A function-local static, built on the first call, so main can ask for it before QApplication
    // exists and the returned reference stays valid.
    static const platform::ProgramInfo info{
        "quirndesk",
        "Quirndesk, the desktop program of the Tavrix detector: download, evaluation, reports, chart, clock "
        "and live view",
        {"[--desktop] [QT-OPTION]..."},
        "      --desktop  work in the documents folder's \"Tavrix\" folder, made on the first start\n"
        "                 (the desktop menu starts it so); otherwise in the current folder\n"};
    return info;
}

std::filesystem::path enterWorkFolder(platform::Host& host, const std::vector<std::string>& args,
                                      const platform::EnvironmentLookup& env)
{
    // The error code keeps a failing current_path from throwing; `here` is then an empty path and
    // is returned as it is.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    // Without the desktop option nothing is made or changed: for args {"quirndesk"} the result is
    // `here`.
    if (std::find(args.begin(), args.end(), platform::kDesktopStartOption) == args.end())
        return here;
    platform::WorkFolder folder = platform::prepareDesktopWorkFolder(env);
    // The folder is entered only if it could be prepared; a failed change of folder fills the same
    // folder.error, so both kinds of failure reach the one error box below.
    if (!folder.error)
        std::filesystem::current_path(folder.path, folder.error);
    if (folder.error) {
        host.message("Error",
                     "The working folder '" + folder.path.string() + "' cannot be used: " + folder.error.message()
                         + ".\nThe files are kept in '" + here.string() + "'.",
                     platform::MsgIcon::Error);
        // After a failure the result is the folder the program is still in, not folder.path.
        return here;
    }
    return folder.path;
}

void initialiseApplication()
{
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // Closing a window only hides it, so without this the event loop could end as soon as the last
    // visible window is hidden.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

DeskWindows::DeskWindows(desk_main::DeskContext context)
{
    frmInfo = std::make_unique<windows::TfrmInfo>();
    // These three are read before `context` is moved into TfrmMain on the next line; read
    // afterwards, they would come from a moved-from object.
    serial::SerialPorts& ports = context.ports;
    const auto openInEditor = context.openInEditor;
    const std::filesystem::path historyFile = context.historyFile;
    frmMain = std::make_unique<desk_main::TfrmMain>(std::move(context));
    desk_main::TfrmMain* main = frmMain.get();
    // From here on, every window gets its state through `main`, since `context` now belongs to it;
    // the lambdas capture the raw pointer, which stays valid while frmMain lives.
    frmAbout = std::make_unique<windows::TfrmAbout>(main->state(), main->evaluationState().gSerNr, main->host(),
                                                    [main] { main->GetReg(); });
    frmChart = std::make_unique<desk_chart::TfrmChart>(main->evaluationState(), main->state().gTextFileName,
                                                    main->host());
    frmLog = std::make_unique<desk_log::TfrmLog>(main->host(), main->state().gTextFileName);
    frmDateTime = std::make_unique<windows::TfrmDateTime>(main->host(), main->clock());
    // The online window works on the main window's port and program state;
    // "ONLINE.TXT" goes to the main window's working folder.
    frmOnline = std::make_unique<online_ui::TfrmOnline>(online::OnlineContext{
        ports, main->host(), main->state(), [main] { return main->workDir(); }, openInEditor});

    // An empty history path leaves frmHistory null; setWindows then gets nullptr for it, and the
    // centring below skips it.
    if (!historyFile.empty()) {
        frmHistory = std::make_unique<desk_history::TfrmHistory>(main->host(), historyFile);
        // What a Calculate adds shows at once in an open History window.
        if (desk_history::CalculateFeed* feed = main->historyFeed())
            feed->onImported = [history = frmHistory.get()] {
                // The lambda holds a raw pointer to the History window; the destructor clears
                // onImported, so it cannot run on a destroyed window.
                if (history->isVisible())
                    history->refresh();
            };
    }

    frmInfo->setMainWindow(main, main->state());
    frmChart->setMainWindow(main);
    frmOnline->setMainWindow(main);
    frmLog->setMainWindow(main);
    frmLog->folderChosen = [main](const std::filesystem::path& chosen) { main->followDialog(chosen); };
    frmDateTime->stelleUhrDatum = [main] { main->StelleUhrDatum(false); };
    // One printer for the main, log and chart windows, so a set-up made in one of them holds for
    // all three; DeskWindows owns it.
    printer = std::make_unique<QPrinter>();
    main->setPrinter(printer.get());
    frmLog->setPrinter(printer.get());
    frmChart->setPrinter(printer.get());
    main->setWindows(desk_main::DeskWindows{frmInfo.get(), frmAbout.get(), frmChart.get(), frmLog.get(),
                                          frmDateTime.get(), frmOnline.get(), frmHistory.get()});
    for (QWidget* w : std::initializer_list<QWidget*>{frmInfo.get(), frmMain.get(), frmAbout.get(), frmChart.get(),
                                                      frmLog.get(), frmDateTime.get(), frmOnline.get()})
        forms::centre(*w);
    // Centred apart from the other seven, because it may not exist.
    if (frmHistory)
        forms::centre(*frmHistory);
}

// The body runs while every member still exists; the members are then destroyed in reverse
// declaration order, frmHistory before frmMain, so the feed is cut here while both are alive.
DeskWindows::~DeskWindows()
{
    // The History window goes first; an import still running must not
    // reach it afterwards.
    if (desk_history::CalculateFeed* feed = frmMain ? frmMain->historyFeed() : nullptr)
        feed->onImported = nullptr;
}

void DeskWindows::show()
{
    frmInfo->show();
}

int runQuirndesk(desk_main::QtHost& host, const std::function<void(DeskWindows&)>& started)
{
    std::unique_ptr<platform::NamedMutex> mutex;
    // Checked before anything else is set up, so a second copy changes nothing.
    if (auto exitCode = checkSingleInstance(host, mutex))
        return *exitCode;

    initialiseApplication();

    platform::Store store = platform::openDefaultStore();
    if (auto exitCode = checkSettingsStore(host, store))
        return *exitCode;
    // The registry is taken out of the store and may be null; then there is no UsbDriverStandIn
    // and no refreshDriverEntries.
    std::unique_ptr<platform::Registry> registry = std::move(store.registry);
    serial::SerialPorts ports{platform::SystemClock::instance(), serial::posixPortFactory(registry.get())};
    std::unique_ptr<platform::UsbDriverStandIn> standIn;
    if (registry)
        standIn = std::make_unique<platform::UsbDriverStandIn>(*registry);

    // The folder is read after main() has called enterWorkFolder, so it is the working folder
    // chosen there.
    desk_main::DeskContext context{host, registry.get(), ports, QDir::currentPath().toStdString(), {},
                                 platform::queryOsVersion};
    context.historyFile = history::defaultHistoryPath();
    if (standIn)
        context.refreshDriverEntries = [&standIn] { standIn->refreshOnChange(); };

    DeskWindows windows(context);
    desk_main::TfrmMain& main = *windows.frmMain;
    // The sink points into frmMain; it is cleared right after exec returns, before `windows` is
    // destroyed, because the host outlives this function.
    host.statusSink = [&main](const std::string& text) { main.showStatus(text); };
    if (started)
        started(windows);

    // Only frmInfo is shown; exec runs until the program quits through its own ways.
    windows.show();
    const int code = QApplication::exec();
    host.statusSink = nullptr;
    return code;
}

} // namespace tavrix::desk_app
