// Qt Gui for the picture tests: one application per test program (fonts for
// the texts drawn), on the offscreen platform.
#pragma once

#include <QGuiApplication>

namespace tavrix::test {

inline QGuiApplication& guiApp()
{
    static int argc = 1;
    static char name[] = "picture_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends, as Qt's teardown at exit expects.
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

} // namespace tavrix::test
