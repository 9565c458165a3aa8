// quirndesk-probe: quirndesk's own start-up and windows (tavrix_desk_app),
// driven without a user, for the screenshot script and the start-up
// measurement. Built beside the tests, never shipped.
//
//   quirndesk-probe [--choose rs232|usb] [--screenshots FOLDER [--download|--online]]
//                   [--startup] [--quit-after SECONDS]
//
//   --choose rs232|usb     presses that button of the connection-type window
//   --screenshots FOLDER   saves a PNG of every window and message box there
//                          (every box answered with its default), then quits
//   --download             with --screenshots: first presses "&Read data from
//                          Tavrix" and saves the main and log windows afterwards,
//                          then the chart window in 3-D and 2-D for rate, counts
//                          and dose, and zoomed by a mouse drag, then the History
//                          window once the calculation's intervals are in the
//                          history
//   --online               with --screenshots: opens the online window ("Sh&ow
//                          data"), switches online display on, sets the 10-second
//                          interval, asks for an interim value, and saves the
//                          window after 25 s of live lines and once more after
//                          switching off
//   --online-cpu SECONDS   with --online: before switching off, stays that long
//                          with online display on and prints the processor time
//                          used meanwhile as a share of one core
//   --startup              prints the start-up time and memory once the first
//                          window is painted, then quits
//   --quit-after SECONDS   quits after that time
#include "desk_app/desk_app.h"
#include "desk_history/calculate_feed.h"
#include "platform/system.h"
#include "desk_main/qt_host.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QAction>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>

using namespace tavrix;

namespace {

const auto gStarted = std::chrono::steady_clock::now();

struct Options {
    QString choose;     // "rs232", "usb" or empty
    QString shots;      // screenshot folder or empty
    bool download = false;
    bool online = false;
    int onlineCpuMs = 0;
    bool startup = false;
    std::optional<int> quitAfterMs;
};

constexpr const char* kUsage =
    "usage: quirndesk-probe [--choose rs232|usb] [--screenshots FOLDER [--download|--online]] [--startup]"
    " [--quit-after SECONDS]\n";

// The options, or nullopt after telling what is wrong on standard error.
std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string_view value = hasValue ? argv[i + 1] : "";
        if (a == "--choose" && (value == "rs232" || value == "usb")) {
            o.choose = QString::fromUtf8(argv[++i]);
        } else if (a == "--screenshots" && !value.empty()) {
            o.shots = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--download") {
            o.download = true;
        } else if (a == "--online") {
            o.online = true;
        } else if (a == "--online-cpu" && hasValue) {
            o.onlineCpuMs = std::atoi(argv[++i]) * 1000;
        } else if (a == "--startup") {
            o.startup = true;
        } else if (a == "--quit-after" && hasValue) {
            const char* text = argv[++i];
            char* end = nullptr;
            const double seconds = std::strtod(text, &end);
            if (end == text || *end || !std::isfinite(seconds) || seconds < 0 || seconds > 86'400) {
                std::fprintf(stderr, "quirndesk-probe: --quit-after takes seconds from 0 to 86400, not '%s'\n", text);
                return std::nullopt;
            }
            o.quitAfterMs = static_cast<int>(seconds * 1000);
        } else {
            std::fprintf(stderr, "quirndesk-probe: unknown or incomplete option '%s'\n%s", argv[i], kUsage);
            return std::nullopt;
        }
    }
    if ((o.download || o.online) && o.shots.isEmpty()) {
        std::fprintf(stderr, "quirndesk-probe: --download and --online need --screenshots\n%s", kUsage);
        return std::nullopt;
    }
    return o;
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

// User and system time of this process so far.
double processorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

// A mouse drag with `button` over `w`, as the window system delivers it.
void drag(QWidget& w, Qt::MouseButton button, QPoint from, QPoint to)
{
    auto send = [&w, button](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    };
    send(QEvent::MouseButtonPress, from, button);
    send(QEvent::MouseMove, (from + to) / 2, button);
    send(QEvent::MouseMove, to, button);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The chart window in each display and value, and zoomed into the middle of
// its plot by a drag with the left button.
void saveCharts(desk_app::DeskWindows& windows, const Options& o)
{
    desk_chart::TfrmChart& chart = *windows.frmChart;
    windows.frmMain->Button7Click();
    if (!chart.isVisible())
        return;
    const std::pair<QRadioButton*, const char*> displays[] = {{chart.RadioButton2, "3d"}, {chart.RadioButton1, "2d"}};
    const std::pair<QRadioButton*, const char*> values[] = {
        {chart.RadioButton3, "rate"}, {chart.RadioButton4, "counts"}, {chart.RadioButton5, "dose"}};
    for (const auto& [display, displayName] : displays) {
        display->click();
        for (const auto& [value, valueName] : values) {
            value->click();
            QApplication::processEvents();
            save(chart, o.shots,
                 QStringLiteral("frmChart-%1-%2").arg(QLatin1String(displayName), QLatin1String(valueName)));
        }
    }
    chart.RadioButton2->click();
    chart.RadioButton3->click();
    const QRectF plot = chart::ChartRenderer::plotRect(chart.Chart1->area(), chart.Chart1->shownScene());
    drag(*chart.Chart1, Qt::LeftButton, (plot.topLeft() + QPointF(plot.width() * 0.4, plot.height() * 0.1)).toPoint(),
         (plot.topLeft() + QPointF(plot.width() * 0.6, plot.height() * 0.9)).toPoint());
    while (chart.Chart1->animating())
        chart.Chart1->stepAnimation();
    QApplication::processEvents();
    save(chart, o.shots, QStringLiteral("frmChart-3d-rate-zoomed"));
    chart.But_Schliessen->click();
    QApplication::processEvents();
}

// Lets the windows work until `done` or for at most `ms`.
void processUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

// The History window after the calculation's feed, for each value.
void saveHistory(desk_app::DeskWindows& windows, const Options& o)
{
    desk_history::CalculateFeed* feed = windows.frmMain->historyFeed();
    desk_history::TfrmHistory* history = windows.frmHistory.get();
    if (!feed || !history)
        return;
    processUntil([feed] { return !feed->busy(); }, 20'000);
    windows.frmMain->History1->trigger();
    const char* values[] = {"rate", "counts", "dose"};
    for (int i = 0; i < 3; ++i) {
        history->ComboValue->setCurrentIndex(i);
        processUntil([history] { return !history->busy(); }, 20'000);
        save(*history, o.shots, QStringLiteral("frmHistory-%1").arg(QLatin1String(values[i])));
    }
    history->hide();
}

// The main window with raw data and report, and the log window, after a
// download whose boxes are all answered with their defaults.
void downloadAndSave(desk_app::DeskWindows& windows, const Options& o)
{
    desk_main::TfrmMain& frmMain = *windows.frmMain;
    auto* read = frmMain.findChild<QPushButton*>(QStringLiteral("Button2"));
    if (!read || !read->isEnabled() || frmMain.programEnded())
        return;
    read->click();
    QApplication::processEvents();
    save(frmMain, o.shots, QStringLiteral("main-") + o.choose + QStringLiteral("-calculated"));
    frmMain.LogFenster1Click();
    QApplication::processEvents();
    save(*windows.frmLog, o.shots, QStringLiteral("frmLog-calculated"));
    windows.frmLog->hide();
    saveCharts(windows, o);
    saveHistory(windows, o);
}

// The online window with live lines: lamp green, then switched off, lamp red.
// Quits when done.
void onlineShots(desk_app::DeskWindows& windows, const Options& o)
{
    desk_main::TfrmMain& frmMain = *windows.frmMain;
    online_ui::TfrmOnline& online = *windows.frmOnline;
    if (frmMain.programEnded()) {
        QCoreApplication::exit(0);
        return;
    }
    frmMain.Datenanzeigen1->trigger();
    QApplication::processEvents();
    online.Button2->click();
    online.Button6->click();
    online.Button5->click();
    QTimer::singleShot(25'000, &online, [&windows, o] {
        online_ui::TfrmOnline& w = *windows.frmOnline;
        save(w, o.shots, QStringLiteral("frmOnline-on"));
        const double cpuBefore = processorSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        QTimer::singleShot(o.onlineCpuMs, &w, [&windows, o, cpuBefore, wallBefore] {
            online_ui::TfrmOnline& window = *windows.frmOnline;
            if (o.onlineCpuMs > 0) {
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
                std::printf("online-cpu-percent=%.3f over %.1f s, lines=%d\n",
                            100.0 * (processorSeconds() - cpuBefore) / wall, wall, window.Memo1->lineCount());
                std::fflush(stdout);
            }
            window.Button2->click();
            QApplication::processEvents();
            save(window, o.shots, QStringLiteral("frmOnline-off"));
            QCoreApplication::exit(0);
        });
    });
}

// Every window but the connection-type window, one after the other.
void saveWindows(desk_app::DeskWindows& windows, const Options& o)
{
    desk_main::TfrmMain& frmMain = *windows.frmMain;
    if (frmMain.programEnded())
        return;
    save(frmMain, o.shots, QStringLiteral("main-") + (o.choose.isEmpty() ? QStringLiteral("none") : o.choose));
    windows.frmAbout->show();
    QApplication::processEvents();
    save(*windows.frmAbout, o.shots, QStringLiteral("about-") + o.choose);
    windows.frmAbout->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{windows.frmChart.get(), windows.frmLog.get(),
                                                      windows.frmDateTime.get(), windows.frmOnline.get(),
                                                      windows.frmHistory.get()}) {
        if (!w)
            continue;
        w->show();
        QApplication::processEvents();
        if (w == windows.frmHistory.get())
            processUntil([&windows] { return !windows.frmHistory->busy(); }, 20'000);
        save(*w, o.shots, w->objectName());
        w->hide();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> parsed = parse(argc, argv);
    if (!parsed)
        return 2;
    const Options o = *parsed;

    platform::ignoreBrokenPipe();   // as quirndesk's main does
    QApplication app(argc, argv);
    desk_main::QtHost host;

    int boxes = 0;
    if (!o.shots.isEmpty()) {
        QDir().mkpath(o.shots);
        host.beforeShow = [&](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            box.show();
            QApplication::processEvents();
            save(box, o.shots,
                 QStringLiteral("box-%1-%2-%3")
                     .arg(o.choose.isEmpty() ? QStringLiteral("start") : o.choose)
                     .arg(++boxes, 2, 10, QLatin1Char('0'))
                     .arg(fileNameOf(box.windowTitle())));
            box.hide();
            return box.standardButton(box.defaultButton());
        };
    }

    std::unique_ptr<FirstPaint> firstPaint;
    return desk_app::runQuirndesk(host, [&](desk_app::DeskWindows& windows) {
        firstPaint = std::make_unique<FirstPaint>([&] {
            if (o.startup) {
                const auto ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gStarted).count();
                std::printf("startup-ms=%.1f rss-kb=%ld\n", ms, residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
                return;
            }
            if (!o.choose.isEmpty()) {
                auto* b = windows.frmInfo->findChild<QPushButton*>(o.choose == QStringLiteral("usb")
                                                                      ? QStringLiteral("ButtonUSB")
                                                                      : QStringLiteral("ButtonRS232"));
                if (!o.shots.isEmpty())
                    save(*windows.frmInfo, o.shots, QStringLiteral("info"));
                if (b)
                    b->click();
            }
            if (!o.shots.isEmpty()) {
                // Let the port watch tick once, then take the other windows.
                QTimer::singleShot(1600, &app, [&] {
                    if (o.online) {
                        onlineShots(windows, o);
                        return;
                    }
                    if (o.download)
                        downloadAndSave(windows, o);
                    saveWindows(windows, o);
                    QCoreApplication::exit(0);
                });
            }
        });
        windows.frmInfo->installEventFilter(firstPaint.get());
        if (o.quitAfterMs)
            QTimer::singleShot(*o.quitAfterMs, &app, [] { QCoreApplication::exit(0); });
    });
}
