// Writing whole files, the part both systems share: collecting, writing and
// committing through the temporary, replaceFile and copyFile, and the batch.
// Opening, syncing, moving and removing are each system's own
// (files_internal.h).
#include "platform/files.h"

#include "files_internal.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <random>

namespace tavrix::platform {
namespace files_detail {
namespace {

FileCalls g_systemCalls;
// The calls in use. ScopedFileCalls swaps its own in and restores the previous ones, which lets
// tests stand in for the system calls.
std::atomic<FileCalls*> g_calls{&g_systemCalls};

} // namespace

FileCalls& calls()
{
    return *g_calls.load();
}

std::string temporaryName(const std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread has its own generator, seeded from random_device mixed with the process number,
    // so threads and processes rarely pick the same name; createTemporary copes with a clash
    // anyway.
    thread_local std::mt19937_64 random{std::random_device{}() ^ processNumber()};
    std::string result = name + ".";
    for (int i = 0; i < 6; ++i)
        result += kLetters[random() % (sizeof kLetters - 1)];
    return result + ".part";
}

int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp)
{
    const std::string name = target.filename().string();
    // Only EEXIST leads to another name, for at most 100 names; any other error returns at once
    // with the open's errno.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target.parent_path() / temporaryName(name);
        const int fd = openExclusive(temp);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    // A bare name gives ".", so the folder can still be opened for a sync.
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

namespace {

FileResult replaceIn(FileBatch* batch, const std::filesystem::path& path, std::string_view bytes)
{
    FileReplacement file(path, batch);
    // When creation fails, its result with the errno is returned; there is no temporary to remove.
    if (!file.created())
        return file.created();
    file.write(bytes);
    return file.commit();
}

FileResult copyIn(FileBatch* batch, const std::filesystem::path& source, const std::filesystem::path& target)
{
    const int in = openForReading(source);
    if (in < 0)
        return {errno};
    FileReplacement file(target, batch);
    if (!file.created()) {
        closeDescriptor(in);
        return file.created();
    }
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        const std::ptrdiff_t n = readSome(in, chunk.data(), chunk.size());
        // A read error abandons the copy: the replacement's destructor closes and removes the
        // temporary, and the target keeps its old content.
        if (n < 0) {
            const int error = errno;
            closeDescriptor(in);
            return {error};
        }
        if (n == 0)
            break;
        file.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    closeDescriptor(in);
    return file.commit();
}

} // namespace
} // namespace files_detail

using files_detail::calls;

std::string FileResult::message() const
{
    return error == 0 ? std::string() : std::generic_category().message(error);
}

FileCalls& fileCalls()
{
    return calls();
}

// Stores the calls that were in place, for the destructor to put back; nested scopes must
// therefore end in reverse order.
ScopedFileCalls::ScopedFileCalls(FileCalls& replacement) : previous_(files_detail::g_calls.exchange(&replacement)) {}

ScopedFileCalls::~ScopedFileCalls()
{
    files_detail::g_calls.store(previous_);
}

FileReplacement::FileReplacement(std::filesystem::path target, FileBatch* batch)
    : target_(std::move(target)), batch_(batch)
{
    fd_ = files_detail::createReplacement(target_, temp_);
    if (fd_ < 0) {
        // failed_ takes the same error, so that later writes do nothing and commit reports it.
        created_.error = errno;
        failed_ = created_;
    }
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::write(std::string_view bytes)
{
    // After the first failure, bytes are dropped; commit returns that first error.
    if (failed_.error)
        return;
    pending_.append(bytes);
    // Bytes collect until kFlushSize, so that many small writes turn into few system calls.
    if (pending_.size() >= kFlushSize)
        flush();
}

bool FileReplacement::flush()
{
    std::size_t done = 0;
    while (!failed_.error && done < pending_.size()) {
        const ssize_t n = calls().write(fd_, pending_.data() + done, pending_.size() - done);
        // An interrupted write is retried. A write that takes no bytes counts as EIO, since
        // retrying it could loop forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed_.error = errno;
        else if (n == 0)
            failed_.error = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // The buffer is emptied even after a failure, because such a file is never committed.
    pending_.clear();
    return !failed_.error;
}

FileResult FileReplacement::commit()
{
    // Reached after a failed creation or a second commit: the stored error, or EBADF when there is
    // none.
    if (fd_ < 0)
        return failed_.error ? failed_ : FileResult{EBADF};
    // The data is on the disk before the rename can be: never a cut-short
    // file. A batch syncs the data of all its files at once, later.
    const bool later = batch_ && !files_detail::batchSyncsEachFile();
    // The order is flush, sync, close, rename. The sync is skipped when the flush failed or when a
    // batch will sync later.
    if (flush() && !later && calls().fsync(fd_) != 0)
        failed_.error = errno;
    const int fd = fd_;
    // fd_ is reset before the close, so that the destructor's discard does not close the
    // descriptor again.
    fd_ = -1;
    if (files_detail::closeFailed(calls().close(fd)) && !failed_.error)
        failed_.error = errno;
    // In a batch, the written temporary is left in place for publish to sync and rename.
    if (!failed_.error && later) {
        batch_->waiting(temp_, target_);
        return {};
    }
    if (!failed_.error)
        failed_.error = files_detail::moveOver(temp_, target_);
    // On any failure the temporary is removed and the target keeps its old content.
    if (failed_.error) {
        files_detail::removeTemporary(temp_);
        return failed_;
    }
    // Outside a batch, the folder is synced at once so the rename reaches the disk; a batch only
    // records the folder, to sync it once in commit.
    if (batch_)
        batch_->renamedInto(target_);
    else
        files_detail::syncFolder(files_detail::folderOf(target_));
    return {};
}

void FileReplacement::discard()
{
    if (fd_ < 0)
        return;
    files_detail::closeDescriptor(fd_);
    fd_ = -1;
    files_detail::removeTemporary(temp_);
}

FileResult replaceFile(const std::filesystem::path& path, std::string_view bytes)
{
    return files_detail::replaceIn(nullptr, path, bytes);
}

FileResult copyFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    return files_detail::copyIn(nullptr, source, target);
}

// Pending files are published and folders synced on destruction, but the result is not returned to
// anyone.
FileBatch::~FileBatch()
{
    commit();
}

FileResult FileBatch::replaceFile(const std::filesystem::path& path, std::string_view bytes)
{
    return files_detail::replaceIn(this, path, bytes);
}

FileResult FileBatch::copyFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    return files_detail::copyIn(this, source, target);
}

void FileBatch::waiting(const std::filesystem::path& temp, const std::filesystem::path& target)
{
    waiting_.push_back({temp, target});
}

void FileBatch::renamedInto(const std::filesystem::path& target)
{
    const std::filesystem::path folder = files_detail::folderOf(target);
    // One entry per folder, with the first file renamed into it, which is the name reported if
    // that folder's sync fails.
    for (const auto& f : folders_)
        if (f.path == folder)
            return;
    folders_.push_back({folder, target});
}

void FileBatch::failed(const std::filesystem::path& target, int error)
{
    failures_.push_back({target, FileResult{error}});
}

FileResult FileBatch::publish()
{
    // Each publish reports only the failures of its own files.
    failures_.clear();
    std::vector<Waiting> files = std::move(waiting_);
    waiting_.clear();
    // Folder by folder, in the order the files were written.
    std::vector<bool> done(files.size(), false);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (done[i])
            continue;
        const std::filesystem::path folder = files_detail::folderOf(files[i].target);
        // One file-system sync per folder, before any of its renames. If that sync fails, every
        // file of the folder is dropped with its error. For example, a/x, b/y, a/z: a is synced
        // once, x and z are renamed, then b and y follow.
        const int synced = files_detail::syncFileSystem(folder, files[i].temp);
        for (std::size_t j = i; j < files.size(); ++j) {
            if (done[j] || files_detail::folderOf(files[j].target) != folder)
                continue;
            done[j] = true;
            const int error = synced ? synced : files_detail::moveOver(files[j].temp, files[j].target);
            if (error) {
                files_detail::removeTemporary(files[j].temp);
                failed(files[j].target, error);
            } else {
                renamedInto(files[j].target);
            }
        }
    }
    // Only the first failure is returned; failures_ keeps them all.
    return failures_.empty() ? FileResult{} : failures_.front().result;
}

FileResult FileBatch::commit()
{
    // After the renames, each folder that received one is synced once.
    publish();
    for (const auto& f : folders_)
        if (const int error = files_detail::syncFolder(f.path))
            failed(f.firstFile, error);
    folders_.clear();
    return failures_.empty() ? FileResult{} : failures_.front().result;
}

} // namespace tavrix::platform
