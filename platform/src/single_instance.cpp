/*
 * Gives each name a lock file in the user's runtime folder and holds an exclusive flock on it for
 * as long as the NamedMutex lives. A second create for the same name then gets AlreadyExists
 * instead of a lock.
 */
#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::platform {

std::string runtimeFolder()
{
    // An unset or empty XDG_RUNTIME_DIR falls back to a per-user folder under /tmp, so two users
    // never share lock files.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return xdg;
    return "/tmp/tavrix-" + std::to_string(getuid());
}

std::string NamedMutex::lockFileFor(const std::string& name)
{
    std::string safe;
    // Any character outside letters, digits, '.', '_' and '-' becomes '_', so "a/b c" maps to
    // "a_b_c" and a name cannot leave the folder.
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
               || c == '.' || c == '_' || c == '-';
        safe += ok ? c : '_';
    }
    // An empty name, "." or ".." gets a leading '_' ("" becomes "_", ".." becomes "_.."), so the
    // file never names the folder itself or its parent.
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    return runtimeFolder() + "/" + safe + ".lock";
}

std::unique_ptr<NamedMutex> NamedMutex::create(const std::string& name, Result& result)
{
    std::string file = lockFileFor(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    ::chmod(std::filesystem::path(file).parent_path().c_str(), 0700);

    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result = Result::Failed;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        // Only EWOULDBLOCK means another holder has it; any other flock error is a plain failure.
        result = (err == EWOULDBLOCK) ? Result::AlreadyExists : Result::Failed;
        return nullptr;
    }
    result = Result::Created;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, file));
}

NamedMutex::~NamedMutex()
{
    // The file stays: removing it would let a third process lock a fresh
    // inode while a second still waits on the old one.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

} // namespace tavrix::platform
