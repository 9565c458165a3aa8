// What the file backends share: the common part of writing whole files
// (files_common.cpp) calls these few functions, which each system's backend
// (files.cpp, win/files_win.cpp) gives its own way.
#pragma once

#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrix::platform::files_detail {

// The calls in place (the system's, or a test's).
FileCalls& calls();

// A number of this process, mixed into the temporaries' random names.
std::uint64_t processNumber();

// "NAME.XXXXXX.part" with six random letters and digits.
std::string temporaryName(const std::string& name);

// Opens `path` for writing only when nothing has that name yet (and never
// through a link); the descriptor, or -1 and errno.
int openExclusive(const std::filesystem::path& path);

// A new file beside `target` that nothing else had the name of; -1 and errno when none.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp);

// The temporary for replacing `target`, with what the system keeps of an
// earlier file; -1 and errno (EISDIR for a folder in the way) when none.
int createReplacement(const std::filesystem::path& target, std::filesystem::path& temp);

// Whether `result` of a close of the temporary counts as its failure (errno tells why).
bool closeFailed(int result);

// Moves `temp` over `target`; 0, or the errno of the failure.
int moveOver(const std::filesystem::path& temp, const std::filesystem::path& target);

// The folder a file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& target);

// After moves into `folder`: its entries reach the disk where the system
// needs that said; 0, or the errno of the failed sync.
int syncFolder(const std::filesystem::path& folder);

// A batch's files of `folder` (temporaries of it, written and closed) reach
// the disk; 0, or the errno of the failed sync.
int syncFileSystem(const std::filesystem::path& folder, const std::filesystem::path& someTemporary);

// Whether a batch syncs each file itself and renames it at once, because
// the system has no cheaper way for several files.
bool batchSyncsEachFile();

// Removes a temporary that is not going to be used.
void removeTemporary(const std::filesystem::path& temp);

// Opening, reading and closing a file that is copied; -1 and errno on failure.
int openForReading(const std::filesystem::path& path);
std::ptrdiff_t readSome(int fd, char* data, std::size_t size);
void closeDescriptor(int fd);

} // namespace tavrix::platform::files_detail
