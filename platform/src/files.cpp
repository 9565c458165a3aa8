#include "platform/files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::platform {
namespace {

FileCalls g_systemCalls;
std::atomic<FileCalls*> g_calls{&g_systemCalls};

FileCalls& calls()
{
    return *g_calls.load();
}

// "NAME.XXXXXX.part" with six random letters and digits.
std::string temporaryName(const std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::string result = name + ".";
    for (int i = 0; i < 6; ++i)
        result += kLetters[random() % (sizeof kLetters - 1)];
    return result + ".part";
}

// A new file beside `target` that nothing else had the name of; -1 and errno when none.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temp)
{
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target.parent_path() / temporaryName(name);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    return ::write(fd, data, size);
}

int FileCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int FileCalls::close(int fd)
{
    return ::close(fd);
}

ScopedFileCalls::ScopedFileCalls(FileCalls& replacement) : previous_(g_calls.exchange(&replacement)) {}

ScopedFileCalls::~ScopedFileCalls()
{
    g_calls.store(previous_);
}

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target))
{
    // A folder in the way: the file cannot be created, as with an open().
    struct stat old {};
    const bool exists = ::lstat(target_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        created_.error = EISDIR;
        failed_ = created_;
        return;
    }
    fd_ = createTemporary(target_, temp_);
    if (fd_ < 0) {
        created_.error = errno;
        failed_ = created_;
        return;
    }
    // A file that is replaced keeps its permissions.
    if (exists && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 07777);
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
    if (calls().close(fd) != 0 && errno != EINTR && !failed_.error)
        failed_.error = errno;
    if (!failed_.error && std::rename(temp_.c_str(), target_.c_str()) != 0)
        failed_.error = errno;
    if (failed_.error) {
        ::unlink(temp_.c_str());
        return failed_;
    }
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void FileReplacement::discard()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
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
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {errno};
    FileReplacement file(target);
    if (!file.created()) {
        ::close(in);
        return file.created();
    }
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(in);
            return {error};
        }
        if (n == 0)
            break;
        file.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
    ::close(in);
    return file.commit();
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
