// Named mutex for the single-instance checks.
//
// On Linux the name becomes an advisory lock on a file in the user's runtime
// folder; the kernel drops the lock when the process ends, crash or not, so a
// dead first copy never blocks a new start.
#pragma once

#include <memory>
#include <string>

namespace tavrix::platform {

// The user's runtime folder: $XDG_RUNTIME_DIR, else /tmp/tavrix-<uid>.
std::string runtimeFolder();

class NamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    // Creates the mutex "name" (not owned by anyone else). With AlreadyExists
    // another process holds it; the returned object is then empty.
    static std::unique_ptr<NamedMutex> create(const std::string& name, Result& result);
    ~NamedMutex();

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const std::string& lockFile() const { return file_; }

    // The lock file used for a mutex name (characters outside [A-Za-z0-9._-]
    // become '_', so a name can never leave the runtime folder).
    static std::string lockFileFor(const std::string& name);

private:
#ifdef _WIN32
    // A named mutex object of the system ("Local\\" + name); lockFile() is its name.
    NamedMutex(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
    void* handle_;
#else
    NamedMutex(int fd, std::string file) : fd_(fd), file_(std::move(file)) {}
    int fd_;
#endif
    std::string file_;
};

} // namespace tavrix::platform
