// Qt for window tests: one offscreen application per test program.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace tavrix::test {

inline QApplication& qtApp()
{
    // Window tests never open windows on the developer's screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "desk_ui_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: Qt's own teardown at exit must not run
    // after the static objects it relies on are gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A base for fixtures whose members are windows: the application comes first.
struct WithQt {
    WithQt() { qtApp(); }
};

} // namespace tavrix::test
