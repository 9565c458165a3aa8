// File names of the evaluation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

} // namespace tavrix::evaluation
