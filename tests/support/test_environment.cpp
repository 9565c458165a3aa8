// Linked into every test program: the environment the tests expect, set
// before main() runs. Values already in the environment win, but for the
// user's data folder: no test writes into the real one.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kEnvironmentSet = [] {
    ::setenv("TAVRIX_BIN", TAVRIX_TEST_BIN, 0);
    ::setenv("TAVRIX_SOURCE", TAVRIX_TEST_SOURCE, 0);
    // Window tests run without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

// A data folder of the test program's own, removed when it ends.
struct DataFolder {
    std::filesystem::path path;
    DataFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-test-data-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path = pattern;
            ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        }
    }
    ~DataFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
} kDataFolder;

} // namespace
