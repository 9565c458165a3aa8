// quirnsim started for a test on a link path, stopped by its process id when
// the object goes.
#pragma once

#include "test_paths.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrix::test {

class QuirnsimProcess {
public:
    // Waits up to five seconds for the link to appear.
    QuirnsimProcess(const std::filesystem::path& link, const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {binDir() + "/quirnsim", "--link", link.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 100 && pid_ > 0 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~QuirnsimProcess() { stop(); }
    // Ends it (SIGTERM) and waits for it: the detector is gone, its link too.
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // Sends it a signal (--step-cpm: SIGUSR1 steps the rate up, SIGUSR2 back).
    bool signal(int number) { return pid_ > 0 && ::kill(pid_, number) == 0; }
    QuirnsimProcess(const QuirnsimProcess&) = delete;
    QuirnsimProcess& operator=(const QuirnsimProcess&) = delete;

    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

} // namespace tavrix::test
