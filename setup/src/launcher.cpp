// Quirnsetup's launcher: the start buttons' table, the CD folder, the reader
// check and the starts.
#include "setup/launcher.h"

#include "platform/linux_words.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

namespace tavrix::setup {

namespace fs = std::filesystem;

// The messages keep their own file names ("Inst_D_Quirn330.exe",
// "Online-Doku-Ger.pdf", the "Acrobat" folder): they are what the user reads,
// the file columns are what is opened.
// clang-format off
const char* const kUsbInfoText = "Auf der CD befindet sich ein Verzeichnis mit der Bezeichnung 'USB'.\nDort finden Sie die aktuellen XP-Treiber für Ihren Tavrix.\nAuf der CD befindet sich ebenso ein Verzeichnis mit der Bezeichnung 'USB-W7'.\nDort finden Sie die aktuellen VISTA/W7-Treiber für Ihren Tavrix.\n\nOn the disk is found a directory called 'USB' with the actual XP-drivers for the Tavrix-USB device.\nOn the disk is also found a directory called 'USB-W7' with the actual VISTA/W7-drivers for your Tavrix device." TAVRIX_LINUX_DRIVER_HINT;

const char* const kReaderMissingText = "Acrobat Reader 9 ist nicht installiert\nBitte installieren Sie zuerst den Acrobat Reader 9.0 von dieser CD!\nDiesen benötigen Sie, um die Handbücher auf der CD zu lesen.\n\nAcrobat Reader 9.0 is not installed yet!\nPlease install it now to be able to read the manuals in this CD.";

namespace {

// The rows follow the window's table; handler and button names are each unique, so findRow's first
// match is the only one. Folder and file columns are matched without regard to case, so "APP" also
// finds a folder named "App".
constexpr std::array<LauncherRow, 15> kRows{{
    {"Button2Click", "Button2", "&Software- 'Toolbox Deutsch'", "APP", "Inst_D_Quirn_330.exe", RowKind::Installer,
     "Konnte die 'Tavrix-Toolbox' nicht installieren !\nBitte navigieren Sie auf Ihre Quirnsetup-CD mit dem Windows-Explorer in das 'App'-Verzeichnis\nund starten Sie dort das Programm 'Inst_D_Quirn330.exe' von Hand."},
    {"Button3Click", "Button3", "Soft&ware- 'Toolbox English'", "APP", "Inst_GB_Quirn_330.exe", RowKind::Installer,
     "Could not install the Tavrix-Toolbox. Please navigate within your browser to the directory 'App' on this CD\nand start the 'Inst_GB_Quirn330.exe' manually."},
    {"Button12Click", "Button12", "Inst. Acrobat-Reader &deutsch", "Adobe", "AdobeRdr90deu.exe", RowKind::Installer,
     "Konnte den 'Acrobat Reader' nicht installieren !\nBitte navigieren Sie auf Ihre Quirnsetup-CD mit dem Windows-Explorer in das 'Acrobat'-Verzeichnis\nund starten Sie dort das Programm von Hand."},
    {"Button14Click", "Button14", "Inst. Acrobat-Reader &english", "Adobe", "AdobeRdr90engl.exe", RowKind::Installer,
     "Could not install the Acrobat Reader. Please navigate within your browser to the directory 'Acrobat' on this CD\nand start the installation manually."},
    {"Button4Click", "Button4", "Inst. Anleitun&g", "TXT", "deu-installation.txt", RowKind::Notes,
     "Konnte die Tavrix-Toolbox Installationshinweise nicht anzeigen\n.Bitte öffnen Sie auf der CD das Verweichnis 'TXT' mit Ihrem Windows-Browser\nund klicken Sie auf 'Deu-Installation.txt'."},
    {"Button13Click", "Button13", "Inst.I&nstruction", "TXT", "engl-installation.txt", RowKind::Notes,
     "Could not show the Tavrix-Toolbox installation hints.\nPlease navigate within your browser to the directory 'TXT' on this CD\nand click on 'Engl-Installation.txt' manually."},
    {"Button5Click", "Button5", "&Handbuch Deutsch", "PDF", "D-Tavrix.pdf", RowKind::Manual,
     "Konnte das deutsche Handbuch nicht öffnen !\nBitte navigieren Sie innerhalb Ihres Browsers zum Verzeichnis 'PDF' auf dieser CD\nund öffnen Sie bitte die Datei 'D-Tavrix.pdf'."},
    {"Button6Click", "Button6", "&Manual English", "PDF", "GB-Tavrix.pdf", RowKind::Manual,
     "Could not open the Tavrix-Manual.\nPlease navigate within your browser to the directory 'PDF' on this CD\nand click on 'GB-Tavrix.pdf' manually."},
    {"Button11Click", "Button11", "Manuel &Francais", "PDF", "F-Tavrix.pdf", RowKind::Manual,
     "Je ne pouvais pas ouvrir le manuel.\nVeuillez ouvrir le manuel par click sur le fichier 'F-Tavrix.pdf'."},
    {"Button7Click", "Button7", "Manuale &Italiano", "PDF", "I-Tavrix.pdf", RowKind::Manual,
     "Potrebbe il ot apre il manaual. Provi prego ad aprirlo manualmente scattandosi alla lima 'I-Tavrix.pdf'."},
    {"Button8Click", "Button8", "Manual &Castellano", "PDF", "S-Tavrix.pdf", RowKind::Manual,
     "Podría el ot abre el manaual. Intente por favor abrirlo manualmente chascando en el archivo 'S-Tavrix.pdf'."},
    {"Button9Click", "Button9", "Manual &Japanese", "PDF", "J-Tavrix.pdf", RowKind::Manual,
     "Could not open the Tavrix-Manual.\nPlease navigate within your browser to the directory 'PDF' on this CD\nand click on 'J-Tavrix.pdf' manually."},
    {"Button10Click", "Button10", "&Russian Manual", "PDF", "R-Tavrix.pdf", RowKind::Manual,
     "Could not open the Tavrix-Manual.\nPlease navigate within your browser to the directory 'PDF' on this CD\nand click on 'R-Tavrix.pdf' manually."},
    {"Button15Click", "Button15", "&ONLINE-Deu", "PDF", "Online-doku-deu.pdf", RowKind::Manual,
     "Konnte das ONLINE-Installations Handbuch nicht öffnen !\nBitte navigieren Sie innerhalb Ihres Browsers zum Verzeichnis 'PDF' auf dieser CD\nund öffnen Sie bitte die Datei 'Online-Doku-Ger.pdf'."},
    {"Button16Click", "Button16", "ON&LINE-Eng", "PDF", "Online-doku-eng.pdf", RowKind::Manual,
     "Could not open the ONLINE-Installation description!\nBitte navigate within your browsers to the directory 'PDF' on the CD\nand open please 'Online-Doku-Eng.pdf'."},
}};
// clang-format on

char lower(char c)
{
    // Only ASCII letters are folded; other bytes, UTF-8 umlauts included, are compared as they
    // are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    // Lengths are compared first, in bytes, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool isKind(const fs::path& p, EntryKind kind)
{
    std::error_code ec;
    // The error_code forms turn an unreadable or missing path into false instead of an exception;
    // a File must both exist and not be a directory.
    const bool dir = fs::is_directory(p, ec);
    if (kind == EntryKind::Folder)
        return dir;
    return !dir && fs::exists(p, ec);
}

std::string trimmed(const std::string& s)
{
    // Spaces, tabs and line ends are stripped from both ends; " x\n" gives first 1 and last 1, so
    // "x", and an all-blank text gives an empty string.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::span<const LauncherRow> launcherRows()
{
    return kRows;
}

const LauncherRow* findRow(std::string_view handlerOrButton)
{
    // The comparison is exact and case-sensitive, against both the handler and the button name.
    for (const LauncherRow& row : kRows) {
        if (handlerOrButton == row.handler || handlerOrButton == row.button)
            return &row;
    }
    return nullptr;
}

std::string folderOf(std::string_view programPath)
{
    // Only '/' counts as a separator: "setup" gives an empty folder and "/x" gives "/".
    const auto slash = programPath.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(programPath.substr(0, slash + 1));
}

std::string ownProgramPath()
{
    std::error_code ec;
    // A failed read of the link yields an empty string instead of an exception.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::optional<fs::path> findNoCase(const fs::path& folder, std::string_view name, EntryKind kind)
{
    // An empty folder, as a bare program name leaves gLauncherFolder, finds nothing instead of
    // searching the current folder.
    if (folder.empty() || name.empty())
        return std::nullopt;
    const fs::path exact = folder / std::string(name);
    // An exact name of the right kind wins over other spellings that differ only in case.
    if (isKind(exact, kind))
        return exact;
    std::vector<std::string> matches;
    std::error_code ec;
    // An error while listing ends the scan quietly, keeping the matches found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (sameNoCase(entry, name) && isKind(it->path(), kind))
            matches.push_back(entry);
    }
    if (matches.empty())
        return std::nullopt;
    // min_element compares bytes, so uppercase sorts first: of "APP", "App" and "app", "APP" is
    // taken.
    return folder / *std::min_element(matches.begin(), matches.end());
}

bool ReadReg(platform::Registry* store, std::string_view key)
{
    // Open::Existing keeps the check from creating the key; a null store means no key.
    return store && store->openKey(key, platform::Registry::Open::Existing) != nullptr;
}

// host and starter are kept as references and must outlive the Launcher; store may be null.
Launcher::Launcher(platform::Host& host, ProcessStarter& starter, ReaderCheck check, platform::Registry* store)
    : host_(host), starter_(starter), check_(check), store_(store)
{
}

void Launcher::FormActivate(const std::string& programPath)
{
    gLauncherFolder = folderOf(programPath);
    // first is taken before activated_ is set, so only the first call counts as first.
    const bool first = !activated_;
    activated_ = true;
    // The store is read at every activation: the manuals' command line
    // follows a reader installed meanwhile. The desktop is asked once, at
    // start: its answer decides only that box, and a query that makes the
    // window wait after every closed box would hold back the user's next click.
    if (check_ == ReaderCheck::Store)
        readerFound_ = readerInStore();
    else if (first)
        readerFound_ = readerOnDesktop();
    // The box appears at most once; a later activation that finds the reader only updates
    // readerFound_.
    if (!readerFound_ && first)
        host_.message(kInfoCaption, kReaderMissingText);
}

bool Launcher::readerInStore()
{
    if (!ReadReg(store_, kReaderKey))
        return false;
    // The reader's key without an InstallPath subkey still counts as found, with gReaderCommand
    // left unchanged.
    auto key = store_->openKey(kReaderInstallPathKey, platform::Registry::Open::Existing);
    if (!key)
        return true;
    // The first value of the key, whatever its name, holds the reader's
    // folder; no value or one that is not text leaves the command as it was.
    const auto values = key->values();
    if (values && !values->empty() && values->front().type == platform::ValueType::Text)
        gReaderCommand = values->front().text + kReaderProgram;
    return true;
}

bool Launcher::readerOnDesktop()
{
    const std::vector<std::string> argv(std::begin(kReaderQuery), std::end(kReaderQuery));
    const auto answer = starter_.query(argv);
    // The query fails when the helper is missing, exits non-zero or times out; an answer of blanks
    // alone also means no reader.
    return answer && !trimmed(*answer).empty();
}

std::optional<StartRequest> Launcher::startOf(const LauncherRow& row) const
{
    // Both lookups ignore case: a row with "TXT" and "deu-installation.txt" finds
    // /media/cdrom/txt/DEU-INSTALLATION.TXT and starts the opener on that path, in
    // /media/cdrom/txt.
    const auto folder = findNoCase(gLauncherFolder, row.folder, EntryKind::Folder);
    if (!folder)
        return std::nullopt;
    const auto file = findNoCase(*folder, row.file, EntryKind::File);
    if (!file)
        return std::nullopt;
    return StartRequest{{kOpener, file->string()}, folder->string()};
}

std::string windowsInstallerText(const LauncherRow& row)
{
    // Only the "APP" folder picks the text about the program packages; any other installer row
    // gets the text about a PDF reader.
    const std::string what = std::string(row.folder) == "APP"
                                 ? "On Linux the Tavrix programs come as the packages tavrix-tools and tavrix; "
                                   "run quirn doctor in a terminal to find the detector."
                                 : "On Linux the manuals open in the desktop's PDF reader; your distribution's "
                                   "package manager installs one.";
    return "'" + std::string(row.file) + "' is an installer for Windows and does not run on Linux.\n" + what;
}

bool Launcher::start(const LauncherRow& row)
{
#ifndef _WIN32
    // The desktop would be handed a Windows program: say what it is instead.
    if (row.kind == RowKind::Installer) {
        host_.message(kInfoCaption, windowsInstallerText(row));
        return false;
    }
#endif
    const auto request = startOf(row);
    // A missing folder or file and a refused start are reported alike, with the row's own failure
    // text.
    if (request && starter_.start(*request))
        return true;
    host_.message(kInfoCaption, row.failure);
    return false;
}

void Launcher::Button1Click()
{
    host_.message(kInfoCaption, kUsbInfoText);
}

} // namespace tavrix::setup
