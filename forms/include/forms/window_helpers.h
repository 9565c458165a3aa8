// What the programs' windows and hosts do alike: placing a window in the
// middle of the screen, and the host's blocked wait on the clock.
#pragma once

#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace tavrix::forms {

// Moves `w` to the middle of the primary screen's free area.
inline void centre(QWidget& w)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
    }
}

// Waits `d` on `clock` in short slices; between them the windows repaint,
// while clicks, keys and timer ticks stay queued for after the wait (a tick
// of a port watch must not reopen the port in mid-conversation).
inline void waitBlocked(platform::Clock& clock, platform::Clock::Duration d)
{
    constexpr platform::Clock::Duration kSlice = std::chrono::milliseconds(20);
    const auto end = clock.now() + d;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers);
        const auto left = end - clock.now();
        if (left <= platform::Clock::Duration::zero())
            break;
        clock.sleep(std::min(left, kSlice));
    }
}

} // namespace tavrix::forms
