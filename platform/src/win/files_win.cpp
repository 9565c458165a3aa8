// Writing whole files on Windows: the temporary is created exclusively with
// the C runtime's descriptors (so the FileCalls seam stays the same),
// flushed to the disk with FlushFileBuffers and moved over the target with
// MoveFileEx (replace, write through), in a batch as well, file by file.
// The rest is in files_common.cpp.
#include "platform/files.h"

#include "files_internal.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace tavrix::platform {
namespace {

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

} // namespace

namespace files_detail {

std::uint64_t processNumber()
{
    return static_cast<std::uint64_t>(::GetCurrentProcessId());
}

int openExclusive(const std::filesystem::path& path)
{
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int createReplacement(const std::filesystem::path& target, std::filesystem::path& temp)
{
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        errno = EISDIR;
        return -1;
    }
    return createTemporary(target, temp);
}

bool closeFailed(int result)
{
    return result != 0;
}

int moveOver(const std::filesystem::path& temp, const std::filesystem::path& target)
{
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return errnoOf(::GetLastError());
}

// MOVEFILE_WRITE_THROUGH has returned only once the move is on the disk:
// a batch has no folder left to sync.
int syncFolder(const std::filesystem::path&)
{
    return 0;
}

// No sync of a whole volume for a user: a batch's files are flushed and
// moved one by one, as alone.
bool batchSyncsEachFile()
{
    return true;
}

int syncFileSystem(const std::filesystem::path&, const std::filesystem::path&)
{
    return 0;
}

void removeTemporary(const std::filesystem::path& temp)
{
    ::DeleteFileW(temp.c_str());
}

int openForReading(const std::filesystem::path& path)
{
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::ptrdiff_t readSome(int fd, char* data, std::size_t size)
{
    return ::_read(fd, data, static_cast<unsigned>(size));
}

void closeDescriptor(int fd)
{
    ::_close(fd);
}

} // namespace files_detail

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

// Not used here (see batchSyncsEachFile above).
int FileCalls::syncFileSystem(int)
{
    return 0;
}

// Folders are not opened here (see syncFolder above).
int FileCalls::syncFolder(int)
{
    return 0;
}

int FileCalls::close(int fd)
{
    return ::_close(fd);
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
