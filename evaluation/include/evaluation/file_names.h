// File names of the evaluation.
#pragma once

#include "platform/files.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrix::evaluation {

// The characters of a path after its last separator: a backslash, or on this
// platform also a slash. A path without either is returned whole.
std::string IsolateFileName(std::string_view path);

// The spreadsheet file's name from the raw-data file label's caption: the
// caption with its last three characters replaced by "CSV", of that only the
// characters after the first colon, without further colons and without those
// at positions 0 and 1, and a leading blank dropped. "File : X.DAT" -> "X.CSV".
std::string spreadsheetFileName(std::string_view labelCaption);

// The evaluation's fixed-name files are named without regard to case: the
// path of an existing file in `folder` whose name equals `name` but for case
// (the first in name order if there are several), else folder / name.
std::filesystem::path caselessPath(const std::filesystem::path& folder, std::string_view name);
// Removes every file in `folder` whose name equals `name` but for case.
void removeCaseless(const std::filesystem::path& folder, std::string_view name);

// The files of a folder as read once, for several of the look-ups above
// where the folder changes only by what the caller does in between.
struct FolderListing {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;   // sorted
};
FolderListing listFolder(const std::filesystem::path& folder);
std::filesystem::path caselessPath(const FolderListing& listing, std::string_view name);
void removeCaseless(const FolderListing& listing, std::string_view name);

// Copies a listing to the working listing "QUIRN.DAT" of `folder` with the
// file system (never through a command interpreter), through an exclusively
// created temporary file and a rename, so a failed copy leaves an earlier
// working listing whole. Copying the working listing onto itself succeeds at once.
// In a batch, its data is synced and it is renamed at once; the folder's sync
// is left to the batch's commit.
std::error_code copyToWorkingListing(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     platform::FileBatch* batch = nullptr);

// `name` with its last three characters replaced by `extension`
// ("QUIRN_x.DAT", "TXT" -> "QUIRN_x.TXT").
std::string withExtension(const std::string& name, const char* extension);

} // namespace tavrix::evaluation
