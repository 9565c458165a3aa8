// Where a desktop start of Quirndesk works: the documents folder as
// xdg-user-dir names it, and its "Tavrix" folder made on the first start.
#include "platform/desktop_folder.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// The lambda keeps its own copy of the map, so the lookup still works after the caller's map is
// gone.
platform::EnvironmentLookup environment(std::map<std::string, std::string> vars)
{
    return [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

struct DocumentsCase {
    const char* label;
    const char* userDirs;       // ~/.config/user-dirs.dirs; nullptr: none
    bool configElsewhere;       // XDG_CONFIG_HOME names another folder
    // An empty string means the home folder itself.
    std::string expected;       // below the home folder, or absolute when it starts with "/"
};

TEST(DesktopFolder, DocumentsAsTheDesktopNamesThem)
{
    const DocumentsCase cases[] = {
        {"no user-dirs file", nullptr, false, "Documents"},
        {"translated name", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", false,
         "Dokumente"},
        {"file in XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n", true, "Papiers"},
        {"absolute path", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", false, "/srv/papers"},
        {"the home folder itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", false, ""},
        {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n", false, "Documents"},
        {"without quotes", "XDG_DOCUMENTS_DIR=$HOME/Bare\n", false, "Documents"},
        {"another variable in the path", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", false, "Documents"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path home = dir.path() / "home";
        // The user-dirs file goes either into the home folder's .config or into a separate folder
        // that XDG_CONFIG_HOME must name.
        const fs::path config = c.configElsewhere ? dir.path() / "config" : home / ".config";
        fs::create_directories(config);
        if (c.userDirs)
            writeFile(config / "user-dirs.dirs", c.userDirs);
        std::map<std::string, std::string> vars{{"HOME", home.string()}};
        if (c.configElsewhere)
            vars["XDG_CONFIG_HOME"] = config.string();
        // "" gives the home folder, a leading "/" gives that path as it stands, and anything else
        // is joined below home.
        const fs::path expected = c.expected.empty()                 ? home
                                : c.expected.rfind("/", 0) == 0 ? fs::path(c.expected)
                                                                : home / c.expected;
        // The expected path is normalised before the comparison, so the trailing slash in "$HOME/"
        // does not matter. A commented line, an unquoted value or another variable such as
        // $HOMEDIR leaves the default "Documents".
        EXPECT_EQ(platform::userDocumentsFolder(environment(vars)), expected.lexically_normal()) << c.label;
    }
}

TEST(DesktopFolder, WorkFolderIsMadeOnTheFirstStartAndKeptAfter)
{
    TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    const auto env = environment({{"HOME", home.string()}});

    // With no user-dirs file, the folder is Documents/Tavrix below home, and both levels are
    // created.
    const platform::WorkFolder first = platform::prepareDesktopWorkFolder(env);
    ASSERT_FALSE(first.error) << first.error.message();
    EXPECT_EQ(first.path, home / "Documents" / "Tavrix");
    ASSERT_TRUE(fs::is_directory(first.path));
    struct stat st {};
    ASSERT_EQ(::stat(first.path.c_str(), &st), 0);
    // The created folder is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    writeFile(first.path / "QUIRN.DAT", "kept");
    // A second start finds the folder already there and leaves its contents alone.
    const platform::WorkFolder again = platform::prepareDesktopWorkFolder(env);
    ASSERT_FALSE(again.error);
    EXPECT_EQ(readFile(again.path / "QUIRN.DAT"), "kept");
}

TEST(DesktopFolder, DocumentsThatAreAFileGiveAnError)
{
    TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    writeFile(home / "Documents", "not a folder");
    // When Documents is a plain file, creating the folder fails, yet the result still names the
    // path it would have used.
    const platform::WorkFolder folder = platform::prepareDesktopWorkFolder(environment({{"HOME", home.string()}}));
    EXPECT_TRUE(folder.error);
    EXPECT_EQ(folder.path, home / "Documents" / "Tavrix");
}

} // namespace
} // namespace tavrix::test
