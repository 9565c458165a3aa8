// Comparing an exact-format output with its golden file. On a mismatch the
// actual output is written beside the golden file as <name>.actual and a
// diff is printed; TAVRIX_UPDATE_GOLDEN=1 rewrites the golden file instead.
#pragma once

#include "platform/system.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrix::test {

inline void expectGolden(const std::filesystem::path& golden, const std::string& actual)
{
    const std::filesystem::path actualPath = golden.string() + ".actual";
    if (std::getenv("TAVRIX_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        writeFile(golden, actual);
        std::filesystem::remove(actualPath);
        return;
    }
    const std::string expected = std::filesystem::exists(golden) ? readFile(golden) : std::string();
    if (expected == actual) {
        std::filesystem::remove(actualPath);
        return;
    }
    writeFile(actualPath, actual);
    ADD_FAILURE() << golden << " differs; actual output in " << actualPath;
    platform::runProcess({"diff", "-u", "--text", golden.string(), actualPath.string()});
}

} // namespace tavrix::test
