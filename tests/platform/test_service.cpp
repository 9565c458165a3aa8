// A tiny service for the supervisor's tests: it reports running, pauses on
// SIGUSR1, continues on SIGUSR2 and ends on SIGTERM, reporting each state.
#include "platform/service_manager.h"

#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t last = 0;
void note(int signal) { last = signal; }
} // namespace

int main()
{
    using tavrix::platform::ServiceState;
    using tavrix::platform::reportServiceState;
    sigset_t controls, old;
    sigemptyset(&controls);
    for (int s : {SIGTERM, SIGUSR1, SIGUSR2}) {
        std::signal(s, note);
        sigaddset(&controls, s);
    }
    sigprocmask(SIG_BLOCK, &controls, &old);
    reportServiceState("TestService", ServiceState::Running);
    for (;;) {
        while (last == 0)
            sigsuspend(&old);   // no signal is missed between the check and the wait
        int signal = last;
        last = 0;
        if (signal == SIGTERM)
            break;
        reportServiceState("TestService", signal == SIGUSR1 ? ServiceState::Paused : ServiceState::Running);
    }
    reportServiceState("TestService", ServiceState::Stopped);
    return 0;
}
