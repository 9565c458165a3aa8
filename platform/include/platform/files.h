// Writing whole files.
//
// Every output file is written through a temporary file that is created
// exclusively (never opened when something already has its name, never
// through a symbolic link) in the target's folder, checked at every write,
// synced, closed, and then renamed over the target. A rename replaces a link
// at the target's name itself instead of writing through it, and a failure
// leaves an earlier file whole and no temporary behind.
//
// A FileBatch pays for that durability once for several files: each file's
// data still reaches the disk before its rename, but the folders are synced
// once each, when the batch commits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tavrix::platform {

// How a file write ended: `error` is the errno of the step that failed, 0
// when the file was written whole.
struct FileResult {
    int error = 0;

    explicit operator bool() const { return error == 0; }
    // The system's text for the error ("No space left on device").
    std::string message() const;
};

class FileBatch;

// A file being written: bytes are collected (at most `kFlushSize` at a time)
// and written to the temporary; commit() makes it the target. Destroying it
// uncommitted removes the temporary.
class FileReplacement {
public:
    static constexpr std::size_t kFlushSize = 64 * 1024;

    // Creates the temporary beside `target`; see created(). In a batch, the
    // sync of the target's folder after the rename is left to the batch.
    explicit FileReplacement(std::filesystem::path target, FileBatch* batch = nullptr);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Whether the temporary could be created, and why not.
    FileResult created() const { return created_; }
    const std::filesystem::path& target() const { return target_; }

    // Appends bytes; after the first failure further bytes are dropped.
    void write(std::string_view bytes);
    // Writes what is left, syncs, closes and renames over the target; the
    // first failure of any step. Once only.
    FileResult commit();

private:
    bool flush();
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    FileBatch* batch_ = nullptr;
    int fd_ = -1;
    FileResult created_;
    FileResult failed_;
    std::string pending_;
};

// Writes `bytes` as the whole file `path`, replacing whatever has that name.
FileResult replaceFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces `target` with a copy of the bytes of `source`.
FileResult copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// Files written together, each as replaceFile writes it (exclusive temporary,
// checked writes, data synced, renamed over the target, so a reader sees it at
// once and a failure leaves the earlier file whole), the folders' syncs left
// to commit(): a folder that several files were renamed into is synced once.
class FileBatch {
public:
    FileBatch() = default;
    // Syncs the folders still waiting, as commit() does; a failure is lost
    // here, so a caller that reports commits first.
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    FileResult replaceFile(const std::filesystem::path& path, std::string_view bytes);
    FileResult copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

    // Syncs each folder that files were renamed into since the last commit,
    // once; the first failure. Only then are those renames on the disk.
    FileResult commit();
    // After a failed commit: the first file renamed into the folder that failed.
    const std::filesystem::path& failedFile() const { return failedFile_; }

private:
    friend class FileReplacement;
    void renamedInto(const std::filesystem::path& target);

    struct Folder {
        std::filesystem::path path;
        std::filesystem::path firstFile;
    };
    std::vector<Folder> pending_;
    std::filesystem::path failedFile_;
};

// The folder for the user's own data that has no other place:
// $XDG_DATA_HOME/tavrix, or ~/.local/share/tavrix. Not created here.
std::filesystem::path userDataFolder();

// The system calls behind every file write. A test puts its own in place
// through ScopedFileCalls to make a write, a sync or a close fail; the
// programs use the system's.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    // A file on its own (replaceFile): data and every attribute.
    virtual int fsync(int fd);
    // A file of a batch: its data and what reading it back needs.
    virtual int syncData(int fd);
    // A folder, after renames into it.
    virtual int syncFolder(int fd);
    virtual int close(int fd);
};

class ScopedFileCalls {
public:
    explicit ScopedFileCalls(FileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

private:
    FileCalls* previous_;
};

} // namespace tavrix::platform
