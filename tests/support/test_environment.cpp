// Linked into every test program: the environment the tests expect, set
// before main() runs. Values already in the environment win.
#include <cstdlib>

namespace {

const bool kEnvironmentSet = [] {
    ::setenv("TAVRIX_BIN", TAVRIX_TEST_BIN, 0);
    ::setenv("TAVRIX_SOURCE", TAVRIX_TEST_SOURCE, 0);
    // Window tests run without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

} // namespace
