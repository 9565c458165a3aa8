// A settings store of a test's own, in its temporary folder: a SQLite file
// on Linux, a key of its own below HKEY_LOCAL_MACHINE\SOFTWARE\TavrixTests
// on Windows (standing for the root there).
#pragma once

#include "platform/registry.h"

#include <string>

namespace tavrix::test {

inline std::unique_ptr<platform::Registry> openTestStore(const std::string& file)
{
#ifdef _WIN32
    std::string name;
    for (char c : file)
        name += (c == '\\' || c == '/' || c == ':') ? '_' : c;
    auto registry = platform::openWindowsRegistry("SOFTWARE\\TavrixTests\\" + name);
    if (registry)
        registry->openKey("", platform::Registry::Open::Create);
    return registry;
#else
    return platform::openSqliteRegistry(file);
#endif
}

} // namespace tavrix::test
