// Runs a built program as a child process and waits for it.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

// The machine an ELF file is made for (its e_machine), or 0 for any other file.
inline unsigned elfMachine(const std::string& path)
{
    unsigned char header[20] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || header[0] != 0x7F || header[1] != 'E' || header[2] != 'L'
        || header[3] != 'F')
        return 0;
    // Little-endian files (EI_DATA 1), which are all this suite builds for.
    return header[5] == 1 ? header[18] | (header[19] << 8u) : 0;
}

// The emulator a cross-built test program runs under ($TAVRIX_TEST_EMULATOR,
// words apart by blanks, e.g. "/usr/bin/qemu-aarch64"):
// the programs of this build start through it too, since the user emulation
// cannot start another program of its machine. This machine's own programs
// (ldd, the shell) start as they are.
inline std::vector<std::string> emulatorFor(const std::string& program)
{
    const char* env = std::getenv("TAVRIX_TEST_EMULATOR");
    if (!env || !*env || elfMachine(program) == 0 || elfMachine("/proc/self/exe") != elfMachine(program))
        return {};
    std::vector<std::string> words;
    std::string word;
    for (const char* c = env;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return words;
}

// The program's exit status, or -1 when it could not be started or did not
// exit normally.
inline int runProgram(const std::string& program, const ProgramRun& run)
{
    std::vector<std::string> args = run.args;
    args.insert(args.begin(), program);
    const std::vector<std::string> emulator = emulatorFor(program);
    args.insert(args.begin(), emulator.begin(), emulator.end());
    const std::string& file = args.front();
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
        posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace tavrix::test
