// Runs a program from an argument vector (no shell) and keeps its exit
// status and what it printed.
#pragma once

#include "temp_dir.h"

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tavrix::test {

struct ProgramRun {
    int status = -1;   // the exit status; -1 when it did not start or end normally
    std::string out, err;
};

// `argv[0]` is the program's path; `workDir` its working folder (empty: ours).
inline ProgramRun runProgram(const std::vector<std::string>& argv, const std::filesystem::path& workDir = {})
{
    const TempDir outputs;
    const std::string outPath = outputs.file("out"), errPath = outputs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (auto& a : copies)
        args.push_back(a.data());
    args.push_back(nullptr);
    ProgramRun run;
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

} // namespace tavrix::test
