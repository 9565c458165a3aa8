// Writing whole files on Linux: the temporary is opened with O_EXCL and
// O_NOFOLLOW, synced with fsync, renamed over the target, and the folder
// synced after the rename. A batch syncs its files with one syncfs per
// folder before the renames, and each folder once after them: fewer
// journal commits and device flushes than a sync per file. The rest is in
// files_common.cpp.
#include "platform/files.h"

#include "files_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::platform {
namespace files_detail {

std::uint64_t processNumber()
{
    return static_cast<std::uint64_t>(::getpid());
}

int openExclusive(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int createReplacement(const std::filesystem::path& target, std::filesystem::path& temp)
{
    // A folder in the way: the file cannot be created, as with an open().
    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    const int fd = createTemporary(target, temp);
    // A file that is replaced keeps its permissions.
    if (fd >= 0 && exists && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    return fd;
}

bool closeFailed(int result)
{
    // An interrupted close has closed the descriptor all the same.
    return result != 0 && errno != EINTR;
}

int moveOver(const std::filesystem::path& temp, const std::filesystem::path& target)
{
    return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

int syncFolder(const std::filesystem::path& folder)
{
    // The rename itself reaches the disk with the folder. A folder that
    // cannot be opened for reading, or a file system that keeps no folder
    // syncs (EINVAL), leaves nothing to be done here.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    const int error = calls().syncFolder(dir) == 0 || errno == EINVAL ? 0 : errno;
    ::close(dir);
    return error;
}

int syncFileSystem(const std::filesystem::path& folder, const std::filesystem::path& someTemporary)
{
    // Any descriptor on the file system will do: the folder's, or one of the
    // temporaries' where the folder cannot be read.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(someTemporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = calls().syncFileSystem(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

bool batchSyncsEachFile()
{
    return false;
}

void removeTemporary(const std::filesystem::path& temp)
{
    ::unlink(temp.c_str());
}

int openForReading(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::ptrdiff_t readSome(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

void closeDescriptor(int fd)
{
    ::close(fd);
}

} // namespace files_detail

ssize_t FileCalls::write(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int FileCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int FileCalls::syncFileSystem(int fd)
{
    return ::syncfs(fd);
}

int FileCalls::syncFolder(int fd)
{
    return ::fsync(fd);
}

int FileCalls::close(int fd)
{
    return ::close(fd);
}

std::filesystem::path userDataFolder()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::filesystem::path(data) / "tavrix";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0])
        home = h;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (home.empty())
        return {};
    return std::filesystem::path(home) / ".local" / "share" / "tavrix";
}

} // namespace tavrix::platform
