// Runs a built program as a child process and waits for it.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tavrix::test {

struct ProgramRun {
    std::vector<std::string> args;
    // The whole environment; empty: the test's own.
    std::vector<std::string> env;
    // Where standard output and standard error go; empty: /dev/null.
    std::filesystem::path out;
    std::filesystem::path err;
};

// The program's exit status, or -1 when it could not be started or did not
// exit normally.
inline int runProgram(const std::string& program, const ProgramRun& run)
{
    std::vector<std::string> args = run.args;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = run.env;
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = run.out.empty() ? "/dev/null" : run.out.string();
    const std::string err = run.err.empty() ? "/dev/null" : run.err.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace tavrix::test
