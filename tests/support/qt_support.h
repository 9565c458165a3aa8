// Qt for test programs: one application per program, created on first use
// and kept until the process ends (Qt's own teardown at exit must not run
// after the static objects it relies on are gone). guiApp() for programs
// that only paint (Qt Gui); qtApp() for programs with windows (Qt Widgets).
#pragma once

#include <QGuiApplication>
#if __has_include(<QApplication>)
#include <QApplication>
#endif

#include <cerrno>
#include <cstdlib>

namespace tavrix::test {

enum class QtPlatform {
    Offscreen,   // tests never open windows on the developer's screen
    AsGiven,     // the platform the environment names (the Xvfb tests: xcb)
};

namespace qt_support_detail {

template <typename App>
App& application(QtPlatform platform)
{
    if (auto* existing = qobject_cast<App*>(QCoreApplication::instance()))
        return *existing;
    if (platform == QtPlatform::Offscreen)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps references to both.
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    return *new App(argc, argv);
}

} // namespace qt_support_detail

inline QGuiApplication& guiApp(QtPlatform platform = QtPlatform::Offscreen)
{
    return qt_support_detail::application<QGuiApplication>(platform);
}

#if __has_include(<QApplication>)
inline QApplication& qtApp(QtPlatform platform = QtPlatform::Offscreen)
{
    return qt_support_detail::application<QApplication>(platform);
}

// A base for fixtures whose members are windows: the application comes first.
struct WithQt {
    WithQt() { qtApp(); }
};
#endif

} // namespace tavrix::test
