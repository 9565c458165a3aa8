// quirndesk: the desktop program of the Tavrix detector.
//
// Hooks for looking at the program without a user, all off by default:
//   TAVRIX_CHOOSE=rs232|usb        presses that button of the connection-type window
//   TAVRIX_SCREENSHOT_DIR=folder   saves a PNG of every window and message box there, then quits
//   TAVRIX_STARTUP_PROBE=1         prints the start-up time and memory once the first window is painted, then quits
//   TAVRIX_QUIT_AFTER=seconds      quits after that time
//   TAVRIX_SCREENSHOT_DOWNLOAD=1   with TAVRIX_SCREENSHOT_DIR: first presses "&Read data from Tavrix" (every box
//                                  answered with its default) and saves the main and log windows afterwards
#include "desk_app/desk_app.h"
#include "link_ui/qt_host.h"
#include "platform/registry.h"
#include "platform/usb_discovery.h"
#include "serial/posix_backend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tavrix;

namespace {

const auto gStarted = std::chrono::steady_clock::now();

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

long residentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Saves an image of a window under `name`.png in the screenshot folder.
void save(QWidget& w, const QString& folder, const QString& name)
{
    w.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString fileNameOf(const QString& caption)
{
    QString out;
    for (QChar c : caption)
        out += c.isLetterOrNumber() ? c.toLower() : QLatin1Char('-');
    while (out.contains(QStringLiteral("--")))
        out.replace(QStringLiteral("--"), QStringLiteral("-"));
    return out.left(40);
}

// The first paint of a window, reported once.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : then_(std::move(then)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && then_) {
            auto then = std::move(then_);
            then_ = nullptr;
            QTimer::singleShot(0, o, then);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    link_ui::QtHost host;

    const QString shots = QString::fromStdString(env("TAVRIX_SCREENSHOT_DIR"));
    const QString kind = QString::fromStdString(env("TAVRIX_CHOOSE"));
    int boxes = 0;
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        host.beforeShow = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            box.show();
            QApplication::processEvents();
            save(box, shots,
                 QStringLiteral("box-%1-%2-%3").arg(kind.isEmpty() ? QStringLiteral("start") : kind)
                     .arg(++boxes, 2, 10, QLatin1Char('0')).arg(fileNameOf(box.windowTitle())));
            box.hide();
            return box.standardButton(box.defaultButton());
        };
    }

    std::unique_ptr<platform::NamedMutex> mutex;
    if (auto exitCode = desk_app::checkSingleInstance(host, mutex))
        return *exitCode;

    desk_app::initialiseApplication();

    platform::Store store = platform::openDefaultStore();
    if (auto exitCode = desk_app::checkSettingsStore(host, store))
        return *exitCode;
    std::unique_ptr<platform::Registry> registry = std::move(store.registry);
    serial::SerialPorts ports{platform::SystemClock::instance(), serial::posixPortFactory(registry.get())};
    std::unique_ptr<platform::UsbDriverStandIn> standIn;
    if (registry)
        standIn = std::make_unique<platform::UsbDriverStandIn>(*registry);

    link_ui::DeskContext context{host, registry.get(), ports, QDir::currentPath().toStdString(), {},
                                 platform::queryOsVersion};
    if (standIn)
        context.refreshDriverEntries = [&standIn] { standIn->refresh(); };

    desk_app::DeskWindows windows(context);
    link_ui::TfrmMain& frmMain = *windows.frmMain;
    host.statusSink = [&frmMain](const std::string& text) { frmMain.showStatus(text); };

    FirstPaint probe([&] {
        if (env("TAVRIX_STARTUP_PROBE") == "1") {
            const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gStarted).count();
            std::printf("startup-ms=%.1f rss-kb=%ld\n", ms, residentKb());
            std::fflush(stdout);
            QCoreApplication::exit(0);
            return;
        }
        if (!kind.isEmpty()) {
            auto* b = windows.frmInfo->findChild<QPushButton*>(kind == QStringLiteral("usb") ? QStringLiteral("ButtonUSB")
                                                                                            : QStringLiteral("ButtonRS232"));
            if (!shots.isEmpty())
                save(*windows.frmInfo, shots, QStringLiteral("info"));
            if (b)
                b->click();
        }
        if (!shots.isEmpty()) {
            // Let the port watch tick once, then take the other windows.
            QTimer::singleShot(1600, &app, [&] {
                auto* read = frmMain.findChild<QPushButton*>(QStringLiteral("Button2"));
                if (env("TAVRIX_SCREENSHOT_DOWNLOAD") == "1" && read && read->isEnabled() && !frmMain.programEnded()) {
                    read->click();
                    QApplication::processEvents();
                    save(frmMain, shots, QStringLiteral("main-") + kind + QStringLiteral("-calculated"));
                    frmMain.LogFenster1Click();
                    QApplication::processEvents();
                    save(*windows.frmLog, shots, QStringLiteral("frmLog-calculated"));
                    windows.frmLog->hide();
                }
                if (!frmMain.programEnded()) {
                    save(frmMain, shots, QStringLiteral("main-") + (kind.isEmpty() ? QStringLiteral("none") : kind));
                    windows.frmAbout->show();
                    QApplication::processEvents();
                    save(*windows.frmAbout, shots, QStringLiteral("about-") + kind);
                    windows.frmAbout->hide();
                    for (QWidget* w : std::initializer_list<QWidget*>{windows.frmChart.get(), windows.frmLog.get(),
                                                                      windows.frmDateTime.get(), windows.frmOnline.get()}) {
                        w->show();
                        QApplication::processEvents();
                        save(*w, shots, w->objectName());
                        w->hide();
                    }
                }
                QCoreApplication::exit(0);
            });
        }
    });
    windows.frmInfo->installEventFilter(&probe);

    if (const std::string after = env("TAVRIX_QUIT_AFTER"); !after.empty())
        QTimer::singleShot(static_cast<int>(std::stod(after) * 1000), &app, [] { QCoreApplication::exit(0); });

    windows.show();
    return app.exec();
}
