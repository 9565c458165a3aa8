// quirnwatch: the online service. Started by a service manager with
// --service it runs in the foreground until SIGTERM; SIGUSR1 pauses it and
// SIGUSR2 lets it go on. The signals are taken from a signalfd by the main
// thread, which is the service's control side.
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/system.h"
#include "serial/posix_backend.h"
#include "history/history_settings.h"
#include "watch/service.h"
#include "watch_history/history_feed.h"
#ifdef TAVRIX_WITH_PUBLISH
#include "publish/publisher.h"
#endif
#include "program_texts.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace tavrix;

namespace {

const platform::ProgramInfo kInfo = quirnwatch::programInfo(
    "      --service  run as the service, in the foreground, until SIGTERM\n"
    "                 (SIGUSR1 pauses it, SIGUSR2 lets it go on)\n"
    "\n"
    "Install and start it with \"quirn service install\" and \"quirn service start\".\n"
    "\n");

int runService()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    // A detector pulled out, or a broker or scraper gone mid-write, gives
    // EPIPE to the code that wrote; it must not end the service.
    platform::ignoreBrokenPipe();
    // Blocked before any thread starts, so only the signalfd sees them.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return 1;
    const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "quirnwatch: no signal descriptor: %s\n", std::strerror(errno));
        return 1;
    }

    // The heartbeat is written every pass: it must not sync the disk each
    // time (see StoreDurability); the log file syncs each record.
    platform::Store store = platform::openDefaultStore(platform::StoreDurability::Relaxed);
    if (!store.registry) {
        std::fprintf(stderr, "quirnwatch: the settings store %s cannot be opened\n", store.file.c_str());
        platform::reportServiceState(watch::kServiceName, platform::ServiceState::Stopped);
        return 1;
    }
    auto& clock = platform::SystemClock::instance();
    serial::SerialPorts ports(clock, serial::posixPortFactory(store.registry.get()));
    watch::SyslogEventLog events;
    watch::PublishSink* sink = nullptr;
#ifdef TAVRIX_WITH_PUBLISH
    // MQTT and the metrics endpoint, when the store configures them.
    std::unique_ptr<publish::Publisher> publisher;
    publish::PublishConfig config = publish::readPublishConfig(*store.registry, publish::localHostName());
    if (config.mqtt.enabled || config.metrics.enabled || !config.problems.empty()) {
        publish::PublisherOptions options;
        options.noteFile = platform::serviceNoteFile(watch::kServiceName);
        publisher = std::make_unique<publish::Publisher>(std::move(config), events, clock, options);
        publisher->start();
        sink = publisher.get();
    }
#endif
    watch::ServiceNote note(platform::serviceProblemsFile(watch::kServiceName));
    // Live records into the history when the store asks for it (read at start).
    std::unique_ptr<watch::HistoryFeed> history;
    if (history::readHistorySettings(*store.registry).live)
        history = std::make_unique<watch::HistoryFeed>();
    watch::QuirnService service(watch::ServiceContext{
        *store.registry, ports, clock, events,
        [](const watch::ServiceStatus& s) { platform::reportServiceState(watch::kServiceName, s.state); },
        true, sink, &note, history.get()});

    service.ServiceMain();
    while (service.status().state != platform::ServiceState::Stopped) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(fd, &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof info))
            break;
        switch (info.ssi_signo) {
        case SIGTERM:
        case SIGINT:
            service.ServiceCtrlHandler(watch::Control::Stop);
            break;
        case SIGUSR1:
            service.ServiceCtrlHandler(watch::Control::Pause);
            break;
        case SIGUSR2:
            service.ServiceCtrlHandler(watch::Control::Continue);
            break;
        default:
            break;
        }
    }
    ::close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (auto code = platform::handleInfoOptions(kInfo, argc, argv, std::cout))
        return *code;
    if (argc == 2 && std::strcmp(argv[1], "--service") == 0)
        return runService();
    std::fputs(quirnwatch::usageText("a service manager").c_str(), stdout);
    return 0;
}
