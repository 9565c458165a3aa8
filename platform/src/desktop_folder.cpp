/*
 * Finds the user's documents folder and makes the program's work folder inside it. The home folder
 * comes from the environment lookup, or else the password entry of the real user. The documents
 * folder comes from XDG_DOCUMENTS_DIR in user-dirs.dirs below the XDG config folder, or else
 * home/Documents. prepareDesktopWorkFolder then creates each missing level of the work folder with
 * owner-only permissions.
 */
#include "platform/desktop_folder.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace tavrix::platform {

namespace fs = std::filesystem;

EnvironmentLookup processEnvironment()
{
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
}

namespace {

fs::path homeFolder(const EnvironmentLookup& env)
{
    // An empty HOME counts as unset, so the look-up falls through to the password database.
    if (auto home = env("HOME"); home && !home->empty())
        return *home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a line
// XDG_DOCUMENTS_DIR="$HOME/Documents" or ="/absolute/path". nullopt when
// absent or in another form (the file is shell syntax, but only these two
// forms are allowed in it).
std::optional<fs::path> documentsEntry(const fs::path& file, const fs::path& home)
{
    std::ifstream in(file);
    std::string line;
    std::optional<fs::path> found;
    // A later matching line overrides an earlier one, as the shell would; lines in other forms
    // leave the last good value in place.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // "$HOME" must stand alone or be followed by '/': "$HOME/Docs" gives home/Docs, while
        // "$HOMEX/Docs" is skipped.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            const std::string rest = value.substr(5);
            // rest is "/Docs" here, and substr(1) drops the slash, because home / "/Docs" would
            // throw the home part away and yield an absolute path.
            found = rest.empty() || rest == "/" ? home : home / rest.substr(1);
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

} // namespace

fs::path userDocumentsFolder(const EnvironmentLookup& env)
{
    const fs::path home = homeFolder(env);
    if (home.empty())
        return {};
    fs::path config = home / ".config";
    // A relative or empty XDG_CONFIG_HOME is ignored, leaving ~/.config.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        config = *xdg;
    if (auto entry = documentsEntry(config / "user-dirs.dirs", home))
        return entry->lexically_normal();
    return home / "Documents";
}

WorkFolder prepareDesktopWorkFolder(const EnvironmentLookup& env)
{
    WorkFolder result;
    const fs::path documents = userDocumentsFolder(env);
    if (documents.empty()) {
        result.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return result;
    }
    result.path = documents / kDesktopWorkFolderName;
    // Each missing level is made private to the user; existing ones stay as they are.
    fs::path made;
    // Walks the path one element at a time, root first, so each ancestor is checked or created in
    // turn.
    for (const auto& part : result.path) {
        made /= part;
        std::error_code ec;
        if (fs::is_directory(made, ec))
            continue;
        // A failure to set permissions is cleared, because the folder exists and that is enough to
        // go on.
        if (fs::create_directory(made, ec)) {
            fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace, ec);
            ec.clear();
        }
        std::error_code check;
        // Checked again after the create, so a folder made meanwhile by another process still
        // counts. Otherwise the create's error is reported, or ENOTDIR when something else is in
        // the way.
        if (!fs::is_directory(made, check)) {
            result.error = ec ? ec : std::make_error_code(std::errc::not_a_directory);
            return result;
        }
    }
    return result;
}

} // namespace tavrix::platform
