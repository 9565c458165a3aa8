// Writing whole files, the part both systems share: collecting, writing and
// committing through the temporary, replaceFile and copyFile. Opening,
// syncing, moving and removing are each system's own (files_internal.h).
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
std::atomic<FileCalls*> g_calls{&g_systemCalls};

} // namespace

FileCalls& calls()
{
    return *g_calls.load();
}

std::string temporaryName(const std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ processNumber()};
    std::string result = name + ".";
    for (int i = 0; i < 6; ++i)
        result += kLetters[random() % (sizeof kLetters - 1)];
    return result + ".part";
}

int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp)
{
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target.parent_path() / temporaryName(name);
        const int fd = openExclusive(temp);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace files_detail

using files_detail::calls;

std::string FileResult::message() const
{
    return error == 0 ? std::string() : std::generic_category().message(error);
}

ScopedFileCalls::ScopedFileCalls(FileCalls& replacement) : previous_(files_detail::g_calls.exchange(&replacement)) {}

ScopedFileCalls::~ScopedFileCalls()
{
    files_detail::g_calls.store(previous_);
}

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target))
{
    fd_ = files_detail::createReplacement(target_, temp_);
    if (fd_ < 0) {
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
    if (failed_.error)
        return;
    pending_.append(bytes);
    if (pending_.size() >= kFlushSize)
        flush();
}

bool FileReplacement::flush()
{
    std::size_t done = 0;
    while (!failed_.error && done < pending_.size()) {
        const ssize_t n = calls().write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed_.error = errno;
        else if (n == 0)
            failed_.error = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    pending_.clear();
    return !failed_.error;
}

FileResult FileReplacement::commit()
{
    if (fd_ < 0)
        return failed_.error ? failed_ : FileResult{EBADF};
    if (flush() && calls().fsync(fd_) != 0)
        failed_.error = errno;
    const int fd = fd_;
    fd_ = -1;
    if (files_detail::closeFailed(calls().close(fd)) && !failed_.error)
        failed_.error = errno;
    if (!failed_.error)
        failed_.error = files_detail::moveOver(temp_, target_);
    if (failed_.error) {
        files_detail::removeTemporary(temp_);
        return failed_;
    }
    files_detail::syncFolder(target_);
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
    FileReplacement file(path);
    if (!file.created())
        return file.created();
    file.write(bytes);
    return file.commit();
}

FileResult copyFile(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const int in = files_detail::openForReading(source);
    if (in < 0)
        return {errno};
    FileReplacement file(target);
    if (!file.created()) {
        files_detail::closeDescriptor(in);
        return file.created();
    }
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        const std::ptrdiff_t n = files_detail::readSome(in, chunk.data(), chunk.size());
        if (n < 0) {
            const int error = errno;
            files_detail::closeDescriptor(in);
            return {error};
        }
        if (n == 0)
            break;
        file.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    files_detail::closeDescriptor(in);
    return file.commit();
}

} // namespace tavrix::platform
