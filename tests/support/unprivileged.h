// Runs a test body in a child process for which permission bits count.
#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrix::test {

// The exit status of the child that ran `body`; as root, the child first
// becomes the user "nobody". kCannotDropRoot when it could not.
constexpr int kCannotDropRoot = 77;

inline int runUnprivileged(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(kCannotDropRoot);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

} // namespace tavrix::test
