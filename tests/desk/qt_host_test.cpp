// The Qt host's blocking wait, offscreen: the window repaints, its timers
// wait. (That clicks stay queued meanwhile is the event loop's own
// ExcludeUserInputEvents; offscreen has no window-system input to queue.)
#include "desk_main/qt_host.h"
#include "qt_support.h"

#include <QLabel>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace tavrix::test {
namespace {

using namespace std::chrono_literals;

// Notes the text a label had each time it was painted.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLabel& label) : label_(label) { label.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &label_ && event->type() == QEvent::Paint)
            texts.push_back(label_.text().toStdString());
        return false;
    }
    std::vector<std::string> texts;

private:
    QLabel& label_;
};

TEST(QtHostWait, StatusSetBeforeABlockedWaitIsPaintedDuringIt)
{
    qtApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(QStringLiteral("ready"));
    layout->addWidget(status);
    window.resize(400, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintedTexts painted(*status);
    // A timer already due when the wait begins (the port watch's tick).
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    std::this_thread::sleep_for(5ms);

    desk_main::QtHost host;
    host.statusSink = [&](const std::string& text) { status->setText(QString::fromStdString(text)); };
    platform::VirtualClock clock;

    const std::string text = "    Reading data from Tavrix .... Checking for ONLINE-MODE  ... (app. for 10 seconds)";
    host.setStatus(text);
    host.waitBlocked(clock, 10s);

    EXPECT_EQ(clock.elapsed(), 10s);
    ASSERT_FALSE(painted.texts.empty()) << "the status was not repainted during the wait";
    EXPECT_EQ(painted.texts.back(), text);
    EXPECT_EQ(ticks, 0) << "a timer ticked during the blocked wait";

    // After the wait the tick comes.
    QCoreApplication::processEvents();
    EXPECT_GE(ticks, 1);
}

} // namespace
} // namespace tavrix::test
