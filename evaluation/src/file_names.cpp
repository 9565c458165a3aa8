/*
 * Finds, copies and removes files by name regardless of letter case, and derives file names from
 * paths and captions. A folder is listed once and sorted, and the listing is searched with case
 * folded per byte. The overloads that take a folder list it afresh on every call.
 * copyToWorkingListing places a file as the folder's QUIRN.DAT, reusing an entry of any case.
 */
#include "evaluation/file_names.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace tavrix::evaluation {
namespace {

// The casts to unsigned char keep bytes above 127 valid arguments for tolower.
bool sameButCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::filesystem::path> caselessMatches(const FolderListing& listing, std::string_view name)
{
    std::vector<std::filesystem::path> found;
    for (const auto& path : listing.paths)
        if (sameButCase(path.filename().string(), name))
            found.push_back(path);
    return found;
}

} // namespace

// Scans back to the last '\' or '/': "C:\data\x.DAT" gives "x.DAT". A path without a separator
// comes back whole, and one ending in a separator gives "".
std::string IsolateFileName(std::string_view path)
{
    std::size_t i = path.size();
    while (i > 0 && path[i - 1] != '\\' && path[i - 1] != '/')
        --i;
    return std::string(path.substr(i));
}

// Swaps the last three characters for "CSV" and keeps what follows a colon, leaving out colons and
// positions 0 and 1, then drops one leading space. "A: B.DAT" gives "A: B.CSV" and then "B.CSV".
// Without a colon the result is empty.
std::string spreadsheetFileName(std::string_view caption)
{
    std::string text(caption.substr(0, caption.size() >= 3 ? caption.size() - 3 : 0));
    text += "CSV";
    std::string name;
    bool afterColon = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':') {
            afterColon = true;
            continue;
        }
        if (afterColon && i >= 2)
            name += text[i];
    }
    if (!name.empty() && name[0] == ' ')
        name.erase(0, 1);
    return name;
}

FolderListing listFolder(const std::filesystem::path& folder)
{
    FolderListing listing{folder, {}};
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A missing or unreadable folder yields an empty listing, so lookups fall back to folder/name.
    if (ec)
        return listing;
    for (const auto& entry : it)
        listing.paths.push_back(entry.path());
    // Sorted so that, among several case variants, caselessPath returns the first in path order.
    std::sort(listing.paths.begin(), listing.paths.end());
    return listing;
}

std::filesystem::path caselessPath(const FolderListing& listing, std::string_view name)
{
    auto found = caselessMatches(listing, name);
    // With no match the caller's spelling is used, so a new file gets exactly that name.
    return found.empty() ? listing.folder / std::string(name) : found.front();
}

void removeCaseless(const FolderListing& listing, std::string_view name)
{
    for (const auto& p : caselessMatches(listing, name)) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
    }
}

std::filesystem::path caselessPath(const std::filesystem::path& folder, std::string_view name)
{
    return caselessPath(listFolder(folder), name);
}

void removeCaseless(const std::filesystem::path& folder, std::string_view name)
{
    removeCaseless(listFolder(folder), name);
}

std::error_code copyToWorkingListing(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     platform::FileBatch* batch)
{
    const std::filesystem::path target = caselessPath(folder, "QUIRN.DAT");
    std::error_code ec;
    // When the working listing already is the source file, nothing is copied and success is
    // returned.
    if (std::filesystem::exists(target, ec) && std::filesystem::equivalent(source, target, ec))
        return {};   // the working listing itself
    // In a batch, published at once: the evaluation reads it next.
    platform::FileResult copied = batch ? batch->copyFile(source, target) : platform::copyFile(source, target);
    // A batch copy counts only once published; a failed copy is not published.
    if (batch && copied)
        copied = batch->publish();
    return copied ? std::error_code{} : std::error_code(copied.error, std::generic_category());
}

std::string withExtension(const std::string& name, const char* extension)
{
    // ("QUIRN.DAT", "CSV") gives "QUIRN.CSV"; a name shorter than three characters yields just the
    // extension.
    return name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + extension;
}

} // namespace tavrix::evaluation
