// Read before every test source of the Windows build: the POSIX calls the
// shared test sources use for their environment and temporary folders.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <direct.h>
#include <io.h>
#include <string>

// The user's data folder is %LOCALAPPDATA% on Windows where Linux takes
// $XDG_DATA_HOME: a test that moves the one moves the other.
inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    if (std::string(name) == "XDG_DATA_HOME")
        ::_putenv_s("LOCALAPPDATA", value);
    return ::_putenv_s(name, value);
}

inline int unsetenv(const char* name)
{
    return ::_putenv_s(name, "");
}

// "...XXXXXX": a new folder of that pattern, made here.
inline char* mkdtemp(char* pattern)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        const std::size_t at = name.size() - 6;
        static unsigned counter = 0;
        unsigned value = (static_cast<unsigned>(std::time(nullptr)) ^ (++counter * 2654435761u)) + attempt;
        for (std::size_t i = 0; i < 6; ++i) {
            name[at + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
            value /= 36;
        }
        if (::_mkdir(name.c_str()) == 0) {
            name.copy(pattern, name.size());
            return pattern;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// A path's own characters (std::filesystem::path::c_str() is wide here).
inline int setenv(const char* name, const wchar_t* value, int overwrite)
{
    std::string narrow;
    for (const wchar_t* p = value; *p; ++p)
        narrow += static_cast<char>(*p < 0x80 ? *p : '?');
    return setenv(name, narrow.c_str(), overwrite);
}
