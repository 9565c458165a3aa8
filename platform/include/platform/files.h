// Writing whole files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tavrix::platform {

// Creates or truncates `path` and writes `bytes`; false when it cannot be
// created or written.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to `path` + ".part", syncs it and renames it over `path`:
// a failure leaves an earlier file at `path` whole, and no ".part" behind.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace tavrix::platform
