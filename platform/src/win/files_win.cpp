// Writing whole files on Windows: the temporary is created exclusively with
// the C runtime's descriptors (so the FileCalls seam stays the same),
// flushed to the disk with FlushFileBuffers and moved over the target with
// MoveFileEx (replace, write through).
#include "platform/files.h"

#include "win/win_util.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <sys/stat.h>

namespace tavrix::platform {
namespace {

FileCalls g_systemCalls;
std::atomic<FileCalls*> g_calls{&g_systemCalls};

FileCalls& calls()
{
    return *g_calls.load();
}

// The C library's error number for a system error code.
int errnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

std::string temporaryName(const std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId())};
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
        const int fd = ::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string FileResult::message() const
{
    return error == 0 ? std::string() : std::string(std::strerror(error));
}

ssize_t FileCalls::write(int fd, const void* data, std::size_t size)
{
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    return ::_write(fd, data, chunk);
}

int FileCalls::fsync(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!::FlushFileBuffers(handle)) {
        errno = errnoOf(::GetLastError());
        return -1;
    }
    return 0;
}

int FileCalls::close(int fd)
{
    return ::_close(fd);
}

ScopedFileCalls::ScopedFileCalls(FileCalls& replacement) : previous_(g_calls.exchange(&replacement)) {}

ScopedFileCalls::~ScopedFileCalls()
{
    g_calls.store(previous_);
}

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target))
{
    std::error_code ec;
    if (std::filesystem::is_directory(target_, ec)) {
        created_.error = EISDIR;
        failed_ = created_;
        return;
    }
    fd_ = createTemporary(target_, temp_);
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
    if (calls().close(fd) != 0 && !failed_.error)
        failed_.error = errno;
    if (!failed_.error
        && !::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failed_.error = errnoOf(::GetLastError());
    if (failed_.error) {
        ::DeleteFileW(temp_.c_str());
        return failed_;
    }
    return {};
}

void FileReplacement::discard()
{
    if (fd_ < 0)
        return;
    ::_close(fd_);
    fd_ = -1;
    ::DeleteFileW(temp_.c_str());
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
    const int in = ::_wopen(source.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (in < 0)
        return {errno};
    FileReplacement file(target);
    if (!file.created()) {
        ::_close(in);
        return file.created();
    }
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        const int n = ::_read(in, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (n < 0) {
            const int error = errno;
            ::_close(in);
            return {error};
        }
        if (n == 0)
            break;
        file.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    ::_close(in);
    return file.commit();
}

// %LOCALAPPDATA%\tavrix
std::filesystem::path userDataFolder()
{
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return std::filesystem::path(local) / L"tavrix";
}

} // namespace tavrix::platform
