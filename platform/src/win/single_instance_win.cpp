// Named mutexes on Windows: the system's own named mutex objects. The system
// drops a mutex when its last handle closes, crash or not.
#include "platform/single_instance.h"

#include "win/win_util.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

namespace tavrix::platform {

std::string runtimeFolder()
{
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string(".") : win::narrow((tmp / "tavrix").wstring());
}

// The object's name: the mutex name in the session's namespace, with the
// backslash (the one character a name may not hold) as '_'.
std::string NamedMutex::lockFileFor(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
        if (c == '\\')
            c = '_';
    return "Local\\" + safe;
}

std::unique_ptr<NamedMutex> NamedMutex::create(const std::string& name, Result& result)
{
    const std::string object = lockFileFor(name);
    HANDLE h = ::CreateMutexW(nullptr, FALSE, win::widen(object).c_str());
    if (!h) {
        result = ::GetLastError() == ERROR_ACCESS_DENIED ? Result::AlreadyExists : Result::Failed;
        return nullptr;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        result = Result::AlreadyExists;
        return nullptr;
    }
    result = Result::Created;
    return std::unique_ptr<NamedMutex>(new NamedMutex(h, object));
}

NamedMutex::~NamedMutex()
{
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

} // namespace tavrix::platform
