// Writing whole files.
//
// Every output file is written through a temporary file that is created
// exclusively (never opened when something already has its name, never
// through a symbolic link) in the target's folder, checked at every write,
// synced, closed, and then renamed over the target. A rename replaces a link
// at the target's name itself instead of writing through it, and a failure
// leaves an earlier file whole and no temporary behind.
//
// A FileBatch pays for that durability once for several files: their data
// reaches the disk with one sync of the file system before any of them is
// renamed, and each folder is synced once after the renames.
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

    // Creates the temporary beside `target`; see created(). In a batch,
    // commit() writes and closes the temporary and leaves the sync and the
    // rename to the batch.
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

// Files written together, each checked through to its close like
// replaceFile, then made the targets together: the data of all of them
// synced (one sync of the file system per folder), renamed over their
// targets, and each folder synced once. A failure leaves that file's earlier
// file whole; a failed sync of the data, every earlier file of that folder.
class FileBatch {
public:
    struct Failure {
        std::filesystem::path target;
        FileResult result;
    };

    FileBatch() = default;
    // Commits what is still waiting; a failure is lost here, so a caller
    // that reports commits first.
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // The write and the close of the temporary; the rest at publish() or commit().
    FileResult replaceFile(const std::filesystem::path& path, std::string_view bytes);
    FileResult copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

    // Syncs the data of the files written since, renames them over their
    // targets (readers see them now), and leaves their folders' syncs to
    // commit(); the first failure.
    FileResult publish();
    // publish(), then syncs each folder renamed into, once: only then are the
    // renames on the disk. The first failure.
    FileResult commit();
    // The files that failed in the last publish() or commit(); for a folder's
    // sync, the first file renamed into it.
    const std::vector<Failure>& failures() const { return failures_; }

private:
    friend class FileReplacement;
    void waiting(const std::filesystem::path& temp, const std::filesystem::path& target);
    void renamedInto(const std::filesystem::path& target);
    void failed(const std::filesystem::path& target, int error);

    struct Waiting {
        std::filesystem::path temp;
        std::filesystem::path target;
    };
    struct Folder {
        std::filesystem::path path;
        std::filesystem::path firstFile;
    };
    std::vector<Waiting> waiting_;
    std::vector<Folder> folders_;
    std::vector<Failure> failures_;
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
    // A batch: the data of every file of the file system that holds `fd`.
    virtual int syncFileSystem(int fd);
    // A folder, after renames into it.
    virtual int syncFolder(int fd);
    virtual int close(int fd);
};

// The calls in place: the system's, or a test's. For code that writes a
// file in its own way (appending, say) and must fail as the tests make it.
FileCalls& fileCalls();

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
