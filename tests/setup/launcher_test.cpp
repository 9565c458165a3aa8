// Quirnsetup's launcher without windows: what every row starts and where,
// its failure boxes, the CD folder, the lookup without regard to case and
// the reader check.
#include "launcher_fixture.h"
#include "platform/text.h"
#include "test_paths.h"

#include <algorithm>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Turns each newline into the two characters backslash and n and copies every other character as
// it is, so a failure text of several lines fits on one tab-separated line of the golden file;
// "a\nb" becomes a, backslash, n, b.
std::string oneLine(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The table's texts as the system writes them: one row per line, its
// handler, caption, folder, file and failure text with tabs between.
TEST(LauncherRows, HandlersCaptionsFilesAndMessagesAreTheSystemsOwn)
{
    // Built in the order launcherRows() returns, so any change to a row's order, count, handler,
    // caption, folder, file or failure text changes this string and the comparison below fails
    // until the golden file is changed with it.
    std::string table;
    for (const setup::LauncherRow& row : setup::launcherRows())
        table += std::string(row.handler) + '\t' + row.caption + '\t' + row.folder + '\t' + row.file + '\t' +
                 oneLine(row.failure) + '\n';
    EXPECT_EQ(table, readFile(sourceDir() + "/tests/setup/golden/launcher_rows.txt"));
}

// The boxes are Windows text: every character is in the Western European
// code page, and survives the trip there and back.
TEST(LauncherRows, EveryTextFitsTheWindowsCodePage)
{
    // The four fixed texts come first, then each row's caption and failure text, so every text the
    // launcher can show is checked.
    std::vector<std::string> texts{setup::kUsbInfoText, setup::kReaderMissingText, setup::kSecondCopyText,
                                   setup::kWindowCaption};
    for (const setup::LauncherRow& row : setup::launcherRows()) {
        texts.push_back(row.caption);
        texts.push_back(row.failure);
    }
    for (const std::string& text : texts) {
        // Any '?' in the converted text counts as a character the code page could not take, so a
        // text must have no question mark of its own for this check to pass.
        const std::string cp = platform::utf8ToCp1252(text);
        EXPECT_EQ(cp.find('?'), std::string::npos) << text;
        // The trip back must give the same UTF-8, so a character that changes on the way also
        // fails, not only one that is lost.
        EXPECT_EQ(platform::cp1252ToUtf8(cp), text);
    }
    // The German umlauts and the Spanish accented i are single bytes there.
    EXPECT_NE(platform::utf8ToCp1252(setup::findRow("Button8")->failure).find("Podr\xED" "a"), std::string::npos);
    // The literals are split after each byte escape because a following a, c or f is a hex digit
    // and would otherwise be read as part of the escape.
    EXPECT_NE(platform::utf8ToCp1252(setup::kReaderMissingText).find("Handb\xFC" "cher"), std::string::npos);
    EXPECT_NE(platform::utf8ToCp1252(setup::findRow("Button5")->failure).find("\xF6" "ffnen"), std::string::npos);
}

TEST(LauncherFolder, IsTheProgramsFolderWithItsSeparator)
{
    // Keeps everything up to and including the last '/', so a blank in a folder name stays, and a
    // bare name with no separator gives an empty folder.
    EXPECT_EQ(setup::folderOf("/media/cdrom/quirnsetup"), "/media/cdrom/");
    EXPECT_EQ(setup::folderOf("/quirnsetup"), "/");
    EXPECT_EQ(setup::folderOf("/media/Tavrix CD/quirnsetup"), "/media/Tavrix CD/");
    EXPECT_EQ(setup::folderOf("quirnsetup"), "");
    // This very program: its own file, not the folder it was started from.
    const std::string self = setup::ownProgramPath();
    // ownProgramPath() names the running test binary, not the working directory it was started
    // from.
    EXPECT_EQ(fs::path(self).filename(), "setup_core_tests");
    EXPECT_EQ(setup::folderOf(self), fs::path(self).parent_path().string() + "/");
}

TEST(LookupWithoutCase, FindsTheEntryOfTheRightKind)
{
    // A Pdf folder with a mixed-case file, and a plain file named "txt", so that a Folder lookup
    // of "TXT" has to reject a match by its kind.
    TempDir dir;
    fs::create_directories(dir.path() / "Pdf");
    writeFile(dir.path() / "Pdf" / "d-TAVRIX.pdf", "x");
    writeFile(dir.path() / "txt", "a file, not the folder");
    using setup::EntryKind;
    // "PDF" matches the folder "Pdf" only because case is ignored.
    EXPECT_EQ(setup::findNoCase(dir.path(), "PDF", EntryKind::Folder), dir.path() / "Pdf");
    EXPECT_EQ(setup::findNoCase(dir.path() / "Pdf", "D-Tavrix.pdf", EntryKind::File), dir.path() / "Pdf" / "d-TAVRIX.pdf");
    // "txt" exists only as a file, so a Folder lookup gives nothing.
    EXPECT_EQ(setup::findNoCase(dir.path(), "TXT", EntryKind::Folder), std::nullopt);
    // The only match for "pdf" is a folder, so a File lookup gives nothing.
    EXPECT_EQ(setup::findNoCase(dir.path(), "pdf", EntryKind::File), std::nullopt);
    EXPECT_EQ(setup::findNoCase(dir.path(), "APP", EntryKind::Folder), std::nullopt);
    // A root that does not exist gives nothing and the test expects no exception.
    EXPECT_EQ(setup::findNoCase(dir.path() / "missing", "x", EntryKind::File), std::nullopt);
    // An empty root path is handled like a missing one.
    EXPECT_EQ(setup::findNoCase("", "Pdf", EntryKind::Folder), std::nullopt);
    // Two spellings on a case-sensitive disc: the exact one, else the first by name.
    fs::create_directories(dir.path() / "PDF");
    // Now Pdf, PDF and pDF all exist, so the lookup has to choose among three spellings.
    fs::create_directories(dir.path() / "pDF");
    EXPECT_EQ(setup::findNoCase(dir.path(), "PDF", EntryKind::Folder), dir.path() / "PDF");
    // No folder is spelled exactly "pdf", so the first name in byte order wins: "PDF" comes before
    // "Pdf" because 'D' is below 'd', and before "pDF" because 'P' is below 'p'.
    EXPECT_EQ(setup::findNoCase(dir.path(), "pdf", EntryKind::Folder), dir.path() / "PDF");
}

// Every row: the opener with the file's full path as one argument (the CD
// folder has a blank in its name), started in the row's CD folder.
class EveryRow : public LauncherFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryRow, OpensItsFileInItsFolder)
{
    // GetParam() is a full handler name and the row is dereferenced without a check, so every
    // parameter must name an existing row.
    const setup::LauncherRow& row = *setup::findRow(GetParam());
    const CdEntry& e = cdEntryOf(row.handler);
    // Success needs both the file being found on the disc and the starter returning true.
    EXPECT_TRUE(launcher.start(row));
    ASSERT_EQ(starter.starts.size(), 1u);
    // The whole path is one argv element even though "Tavrix CD" has a blank in it, and the
    // working folder uses the disc's own spelling, such as "Pdf" rather than the row's.
    EXPECT_EQ(starter.starts[0], (setup::StartRequest{{"xdg-open", cdPath(e).string()}, (cd / e.folder).string()}));
    // A successful start shows no box at all.
    EXPECT_TRUE(host.boxes().empty());
}

TEST_P(EveryRow, MissingFileShowsItsMessageAndStartsNothing)
{
    const setup::LauncherRow& row = *setup::findRow(GetParam());
    // Only the file is removed and its folder stays, so it is the file lookup that fails.
    fs::remove(cdPath(cdEntryOf(row.handler)));
    EXPECT_FALSE(launcher.start(row));
    EXPECT_TRUE(starter.starts.empty());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text, row.failure);
    // The failure box has no icon and a single OK button.
    EXPECT_EQ(host.boxes()[0].icon, platform::MsgIcon::None);
    EXPECT_EQ(host.boxes()[0].buttons, platform::MsgButtons::Ok);
}

TEST_P(EveryRow, MissingFolderShowsItsMessageAndStartsNothing)
{
    const setup::LauncherRow& row = *setup::findRow(GetParam());
    // This removes the whole shared folder with every other row's files in it; the fixture lays
    // out a fresh CD for each test, so other tests are not affected.
    fs::remove_all(cd / cdEntryOf(row.handler).folder);
    EXPECT_FALSE(launcher.start(row));
    EXPECT_TRUE(starter.starts.empty());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text, row.failure);
}

TEST_P(EveryRow, RefusedStartShowsItsMessage)
{
    const setup::LauncherRow& row = *setup::findRow(GetParam());
    // The files are all present, so the launcher reaches the starter, and the starter refuses.
    starter.startSucceeds = false;
    EXPECT_FALSE(launcher.start(row));
    // The refused attempt is still recorded, which shows that the box comes after a real start
    // attempt and is not raised by a lookup failure.
    EXPECT_EQ(starter.starts.size(), 1u);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text, row.failure);
}

// The documents' rows; the installers' rows start nothing on Linux (below).
INSTANTIATE_TEST_SUITE_P(Launcher, EveryRow,
                         ::testing::Values("Button4Click", "Button13Click", "Button5Click", "Button6Click",
                                           "Button11Click", "Button7Click", "Button8Click", "Button9Click",
                                           "Button10Click", "Button15Click", "Button16Click"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// An installer's row on Linux: the desktop is never handed the .exe, whether
// it is on the CD or not and whether the opener would take it; the box says
// it is for Windows.
class InstallerRow : public LauncherFixture, public ::testing::WithParamInterface<const char*> {};

// Runs twice, once with the .exe on the disc and once without it; both passes must give the same
// box and no start.
TEST_P(InstallerRow, SaysItIsForWindowsAndStartsNothing)
{
    // The test asserts the row's kind before anything else, so a parameter that is not an
    // installer stops here.
    const setup::LauncherRow& row = *setup::findRow(GetParam());
    ASSERT_EQ(row.kind, setup::RowKind::Installer);
    // The order matters: the file is removed in the second pass and never put back.
    for (const bool onCd : {true, false}) {
        // Cleared on each pass so that the count of one refers to this pass alone.
        host.clear();
        if (!onCd)
            fs::remove(cdPath(cdEntryOf(row.handler)));
        EXPECT_FALSE(launcher.start(row));
        EXPECT_TRUE(starter.starts.empty());
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].caption, "Info");
        EXPECT_EQ(host.boxes()[0].text, setup::windowsInstallerText(row));
        // rfind with start position 0 can only match at the beginning, so a result of 0 means the
        // text starts with this sentence and the row's own file name.
        EXPECT_EQ(host.boxes()[0].text.rfind("'" + std::string(row.file) + "' is an installer for Windows and does "
                                             "not run on Linux.\nOn Linux ",
                                             0),
                  0u)
            << host.boxes()[0].text;
    }
}

// The installers' handlers; each test gets its name from its handler string.
INSTANTIATE_TEST_SUITE_P(Launcher, InstallerRow,
                         ::testing::Values("Button2Click", "Button3Click", "Button12Click", "Button14Click"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

TEST(InstallerRows, TheToolboxPointsToThePackagesTheReaderToTheDesktop)
{
    // The box quotes the row's spelling "Inst_GB_Quirn_330.exe" and not the disc's
    // "inst_gb_quirn_330.EXE".
    EXPECT_EQ(setup::windowsInstallerText(*setup::findRow("Button3")),
              "'Inst_GB_Quirn_330.exe' is an installer for Windows and does not run on Linux.\n"
              "On Linux the Tavrix programs come as the packages tavrix-tools and tavrix; run quirn doctor in a "
              "terminal to find the detector.");
    EXPECT_EQ(setup::windowsInstallerText(*setup::findRow("Button12")),
              "'AdobeRdr90deu.exe' is an installer for Windows and does not run on Linux.\n"
              "On Linux the manuals open in the desktop's PDF reader; your distribution's package manager installs "
              "one.");
    // Checks both ways: a row whose file ends with ".exe" must be an installer, and an installer's
    // file must end with ".exe"; ends_with compares case, so ".EXE" would not count.
    int installers = 0;
    for (const setup::LauncherRow& row : setup::launcherRows()) {
        const bool exe = std::string_view(row.file).ends_with(".exe");
        EXPECT_EQ(row.kind == setup::RowKind::Installer, exe) << row.handler;
        installers += exe ? 1 : 0;
    }
    // Exactly four installers: the two toolboxes and the two readers.
    EXPECT_EQ(installers, 4);
}

TEST_F(LauncherFixture, EveryRowOfTheTableIsCovered)
{
    // Equal counts together with a CD entry for every handler mean that a row added without a
    // matching file on the CD fails here.
    EXPECT_EQ(setup::launcherRows().size(), cdEntries().size());
    for (const setup::LauncherRow& row : setup::launcherRows())
        EXPECT_NO_THROW(cdEntryOf(row.handler)) << row.handler;
}

TEST_F(LauncherFixture, CdFolderComesFromTheProgramsPath)
{
    // The fixture's SetUp activated the launcher with "<cd>/quirnsetup", and the folder keeps its
    // trailing separator.
    EXPECT_EQ(launcher.gLauncherFolder, cd.string() + "/");
    // A launcher that was never activated has no CD folder: nothing starts.
    platform::ScriptedHost otherHost;
    // It shares the fixture's starter but has its own host, so its box is counted apart from the
    // fixture's boxes.
    setup::Launcher fresh(otherHost, starter, setup::ReaderCheck::Desktop);
    EXPECT_FALSE(fresh.start(*setup::findRow("Button5")));
    EXPECT_TRUE(starter.starts.empty());
    // at(0) throws if no box was shown, so a missing box makes the test fail instead of reading
    // out of range.
    EXPECT_EQ(otherHost.boxes().at(0).text, setup::findRow("Button5")->failure);
}

TEST_F(LauncherFixture, UsbButtonShowsItsNoteAndStartsNothing)
{
    // Called directly, without a window; the text mixes German and English lines and ends with a
    // line for Linux.
    launcher.Button1Click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text,
              "Auf der CD befindet sich ein Verzeichnis mit der Bezeichnung 'USB'.\n"
              "Dort finden Sie die aktuellen XP-Treiber f\xC3\xBCr Ihren Tavrix.\n"
              "Auf der CD befindet sich ebenso ein Verzeichnis mit der Bezeichnung 'USB-W7'.\n"
              "Dort finden Sie die aktuellen VISTA/W7-Treiber f\xC3\xBCr Ihren Tavrix.\n\n"
              "On the disk is found a directory called 'USB' with the actual XP-drivers for the Tavrix-USB device.\n"
              "On the disk is also found a directory called 'USB-W7' with the actual VISTA/W7-drivers for your "
              "Tavrix device."
              "\n\nOn Linux: run quirn doctor in a terminal; it tells why the detector is not found.");
    EXPECT_TRUE(starter.starts.empty());
}

// The reader check on Linux: the desktop's application for PDF files.
struct DesktopCase {
    // The label names the test case and is also what PrintTo prints.
    const char* label;
    // The text the starter returns for the query; nullopt stands for a query that failed.
    std::optional<std::string> answer;
    // Whether the launcher should then count a reader as present.
    bool found;
};

// Listed under its label, not as the bytes of the case.
void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.label; }

// Each case builds its own host, starter and launcher, so nothing from the fixture's CD is
// involved.
class DesktopReader : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopReader, MessageOnlyWithoutAnApplication)
{
    platform::ScriptedHost host;
    RecordingStarter starter;
    starter.queryAnswer = GetParam().answer;
    setup::Launcher launcher(host, starter, setup::ReaderCheck::Desktop);
    launcher.FormActivate("/media/cdrom/quirnsetup");
    ASSERT_EQ(starter.queries.size(), 1u);
    // Asks for the desktop's default application for the PDF MIME type.
    EXPECT_EQ(starter.queries[0], (std::vector<std::string>{"xdg-mime", "query", "default", "application/pdf"}));
    EXPECT_EQ(launcher.readerFound(), GetParam().found);
    if (GetParam().found) {
        EXPECT_TRUE(host.boxes().empty());
    } else {
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].caption, "Info");
        EXPECT_EQ(host.boxes()[0].text,
                  "Acrobat Reader 9 ist nicht installiert\n"
                  "Bitte installieren Sie zuerst den Acrobat Reader 9.0 von dieser CD!\n"
                  "Diesen ben\xC3\xB6tigen Sie, um die Handb\xC3\xBC" "cher auf der CD zu lesen.\n\n"
                  "Acrobat Reader 9.0 is not installed yet!\n"
                  "Please install it now to be able to read the manuals in this CD.");
    }
    // Later activations (a closed box, coming back from another program)
    // neither ask the desktop again nor show the box again.
    launcher.FormActivate("/media/cdrom/quirnsetup");
    // Still one query: the check runs only at the first activation.
    EXPECT_EQ(starter.queries.size(), 1u);
    // A missing reader's box is shown once and not again on the second activation.
    EXPECT_EQ(host.boxes().size(), GetParam().found ? 0u : 1u);
    // In desktop mode no reader command is ever set.
    EXPECT_TRUE(launcher.gReaderCommand.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, DesktopReader,
    ::testing::Values(DesktopCase{"ApplicationNamed", std::string("org.gnome.Evince.desktop\n"), true},
                      DesktopCase{"NoApplication", std::string(""), false},
                      DesktopCase{"OnlyBlanks", std::string(" \n"), false},
                      DesktopCase{"QueryFailed", std::nullopt, false}),
    [](const ::testing::TestParamInfo<DesktopCase>& p) { return std::string(p.param.label); });

// The reader check on Windows: the reader's keys in the store.
class StoreReader : public ::testing::Test {
protected:
    // Uses a fixed program path, because the store check reads only the registry and needs no CD.
    void activate()
    {
        launcher.FormActivate("/media/cdrom/quirnsetup");
    }
    // Opens the key with Create, so calling it makes the key and every parent of it in the store.
    std::unique_ptr<platform::RegistryKey> key(const char* path)
    {
        return registry->openKey(path, platform::Registry::Open::Create);
    }

    TempDir dir;
    // A SQLite file in the test's temp folder, so each test starts with an empty store.
    std::unique_ptr<platform::Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    platform::ScriptedHost host;
    RecordingStarter starter;
    // The registry member is declared before the launcher, so it is built first and destroyed
    // last, and the raw pointer stays valid for the launcher's whole life.
    setup::Launcher launcher{host, starter, setup::ReaderCheck::Store, registry.get()};
};

TEST_F(StoreReader, NoReaderKeyShowsTheMessageAndCreatesNothing)
{
    activate();
    EXPECT_FALSE(launcher.readerFound());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].text, setup::kReaderMissingText);
    // The failed check must only read the store and leave no key behind, not even a parent.
    EXPECT_FALSE(registry->keyExists("\\Software\\Adobe\\Acrobat Reader\\9.0"));
    EXPECT_FALSE(registry->keyExists("\\Software\\Adobe"));
    // The store check does not ask the desktop.
    EXPECT_TRUE(starter.queries.empty());
}

TEST_F(StoreReader, InstallPathGivesTheReaderCommand)
{
    // The empty name writes the key's default value, and the command is that path plus "\AcroRd32
    // " with a trailing blank.
    key("\\SOFTWARE\\Adobe\\Acrobat Reader\\9.0\\InstallPath")->writeText("", "C:\\Programme\\Adobe\\Reader 9.0\\Reader");
    activate();
    EXPECT_TRUE(launcher.readerFound());
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(launcher.gReaderCommand, "C:\\Programme\\Adobe\\Reader 9.0\\Reader\\AcroRd32 ");
}

// A reader installed from the CD while the launcher runs: the next
// activation finds it, and the box is not shown again meanwhile.
TEST_F(StoreReader, LaterActivationFindsAReaderInstalledMeanwhile)
{
    activate();
    activate();
    // Two activations without a reader show the box once.
    EXPECT_EQ(host.boxes().size(), 1u);
    key("\\Software\\Adobe\\Acrobat Reader\\9.0\\InstallPath")->writeText("", "C:\\Reader");
    // The third activation reads the store again, so it sees the key written in between.
    activate();
    EXPECT_TRUE(launcher.readerFound());
    EXPECT_EQ(launcher.gReaderCommand, "C:\\Reader\\AcroRd32 ");
    // Finding the reader later adds no box.
    EXPECT_EQ(host.boxes().size(), 1u);
}

TEST_F(StoreReader, WithoutAUsableInstallPathTheCommandStaysAsItWas)
{
    // Each case has a label for the failure output and a step that fills the store.
    struct Case {
        const char* label;
        std::function<void()> fill;
    };
    const Case cases[] = {
        {"no InstallPath key", [&] { key("\\Software\\Adobe\\Acrobat Reader\\9.0"); }},
        {"InstallPath empty", [&] { key("\\Software\\Adobe\\Acrobat Reader\\9.0\\InstallPath"); }},
        {"first value not text",
         [&] {
             // The default value is a number, and the text sits under another name, "Path", which
             // is not the one read.
             auto k = key("\\Software\\Adobe\\Acrobat Reader\\9.0\\InstallPath");
             k->writeDword("", 7);
             k->writeText("Path", "D:\\Reader");
         }},
    };
    for (const Case& c : cases) {
        // Deleting the Adobe tree first keeps what one case wrote from reaching the next.
        registry->deleteKey("\\Software\\Adobe");
        c.fill();
        // A marker value, so any write to the command during activation would show up.
        launcher.gReaderCommand = "before";
        host.clear();
        activate();
        // The 9.0 key exists in every case, so the reader counts as found and no box appears even
        // though no command can be made.
        EXPECT_TRUE(launcher.readerFound()) << c.label;
        EXPECT_TRUE(host.boxes().empty()) << c.label;
        EXPECT_EQ(launcher.gReaderCommand, "before") << c.label;
    }
}

TEST(ReadReg, WithoutAStoreNoKeyExists)
{
    // A null registry gives false instead of being used.
    EXPECT_FALSE(setup::ReadReg(nullptr, "\\Software\\Adobe\\Acrobat Reader\\9.0"));
}

} // namespace
} // namespace tavrix::test
