// Quirndesk's working folder: a start from the desktop menu (with
// --desktop) works in the documents folder's "Tavrix", a start from a
// terminal where it was started.
#include "desk_app/desk_app.h"
#include "platform/scripted_host.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Each test starts in the "scripts" folder under a temporary home; TearDown restores the saved
// current folder, because the current path belongs to the whole process and later tests depend on
// it.
class WorkFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = fs::current_path();
        fs::create_directories(home);
        fs::create_directories(terminal);
        fs::current_path(terminal);
    }
    void TearDown() override { fs::current_path(saved); }

    // Runs enterWorkFolder with an environment lookup that knows only HOME, pointed at the
    // temporary home, so the user's real folders are never touched.
    fs::path enter(const std::vector<std::string>& args)
    {
        const std::string homeText = home.string();
        return desk_app::enterWorkFolder(host, args, [homeText](const std::string& name) -> std::optional<std::string> {
            if (name == "HOME")
                return homeText;
            return std::nullopt;
        });
    }

    TempDir dir;
    fs::path saved;
    fs::path home = dir.path() / "home";
    fs::path terminal = dir.path() / "scripts";
    platform::ScriptedHost host;
};

TEST_F(WorkFolder, DesktopStartWorksInTheDocumentsFolder)
{
    const fs::path folder = enter({"quirndesk", "--desktop"});
    EXPECT_EQ(folder, home / "Documents" / "Tavrix");
    // The returned folder is compared as built from home, but the process's current path is
    // compared with its canonical form.
    EXPECT_EQ(fs::current_path(), fs::canonical(home / "Documents" / "Tavrix"));
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(WorkFolder, TerminalStartKeepsTheCurrentFolder)
{
    // A terminal start returns the canonical current folder and creates no Documents folder.
    EXPECT_EQ(enter({"quirndesk"}), fs::canonical(terminal));
    EXPECT_EQ(fs::current_path(), fs::canonical(terminal));
    EXPECT_FALSE(fs::exists(home / "Documents"));
}

TEST_F(WorkFolder, FolderThatCannotBeMadeIsToldAndTheProgramStaysWhereItIs)
{
    // A file named Documents blocks making the folder, so the program stays in the terminal folder
    // and shows one Error box naming both the intended folder and the folder where files are kept.
    writeFile(home / "Documents", "a file, not a folder");
    EXPECT_EQ(enter({"quirndesk", "--desktop"}), fs::canonical(terminal));
    EXPECT_EQ(fs::current_path(), fs::canonical(terminal));
    const auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_NE(boxes[0].text.find((home / "Documents" / "Tavrix").string()), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("The files are kept in '" + fs::canonical(terminal).string() + "'."),
              std::string::npos)
        << boxes[0].text;
}

} // namespace
} // namespace tavrix::test
