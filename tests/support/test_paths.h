// Where a test finds the built programs and the project's files.
#pragma once

#include <cstdlib>
#include <string>

namespace tavrix::test {

// build/bin: $TAVRIX_BIN when set, else the build this test belongs to.
inline std::string binDir()
{
    const char* env = std::getenv("TAVRIX_BIN");
    return env && *env ? env : TAVRIX_TEST_BIN;
}

// The project's root folder.
inline std::string sourceDir()
{
    const char* env = std::getenv("TAVRIX_SOURCE");
    return env && *env ? env : TAVRIX_TEST_SOURCE;
}

} // namespace tavrix::test
