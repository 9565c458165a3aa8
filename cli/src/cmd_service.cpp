// quirn service: install, start, stop, pause, continue Quirnwatch and ask
// for its state, through the same service manager the panel uses.
#include "cli/quirn.h"

#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/text.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

namespace tavrix::cli {
namespace {

using platform::ServiceResult;
using platform::ServiceState;

constexpr const char* kService = "Quirnwatch";
// Quirnwatch's exchange key; the cli knows only its path, not the service.
constexpr const char* kExchangeKey = "\\SOFTWARE\\TAVRIX\\ONLINE";
constexpr const char* kUsage = "usage: quirn service install|uninstall|start|stop|pause|continue|status\n";

// A failed control as a line on `err`; 0 for Ok, else 1.
int report(ServiceResult result, const char* action, platform::ServiceControl& service, std::ostream& out,
           std::ostream& err)
{
    switch (result) {
    case ServiceResult::Ok:
        out << kService << ": " << action << '\n';
        return 0;
    case ServiceResult::AlreadyRunning:
        err << "quirn service: " << kService << " is already running\n";
        return 1;
    case ServiceResult::NotActive:
        err << "quirn service: " << kService << " is not running\n";
        return 1;
    case ServiceResult::NotInstalled:
    case ServiceResult::Failed:
        break;
    }
    std::string why = service.lastError();
    err << "quirn service: " << kService << " " << toString(result) << (why.empty() ? "" : ": " + why) << '\n';
    return 1;
}

// How long a start waits for the service's own report. Quirnwatch reports
// once its port has been opened and its two-second settling pause is over.
constexpr auto kStartConfirmWait = std::chrono::seconds(5);
constexpr std::int64_t kStartConfirmPollMs = 100;

int endedAtStart(const ServiceCalls& calls, std::ostream& err)
{
    const std::string why = calls.endReason ? calls.endReason() : std::string{};
    err << "quirn service: " << kService << " did not start: it ended at once"
        << (why.empty() ? " without saying why" : ": " + why) << '\n';
    return 1;
}

// The manager took the start; the service's own report tells whether it
// runs. One that has ended, or reported stopped, failed to start.
int confirmStart(platform::ServiceControl& service, const ServiceCalls& calls, std::ostream& out, std::ostream& err)
{
    platform::Clock& clock = calls.clock ? *calls.clock : platform::SystemClock::instance();
    const auto end = clock.now() + kStartConfirmWait;
    for (;;) {
        switch (service.state()) {
        case ServiceState::Running:
        case ServiceState::Paused:
        case ServiceState::PausePending:
        case ServiceState::ContinuePending:
            out << kService << ": started\n";
            return 0;
        case ServiceState::Stopped:
        case ServiceState::StopPending:
            return endedAtStart(calls, err);
        case ServiceState::StartPending:
            break;
        }
        if (clock.now() >= end)
            break;
        clock.sleepMs(kStartConfirmPollMs);
    }
    err << "quirn service: " << kService << " did not report running within "
        << std::chrono::duration_cast<std::chrono::seconds>(kStartConfirmWait).count()
        << " seconds; \"quirn service status\" tells what became of it\n";
    return 1;
}

// The service's own troubles (its log, the store), then the publisher's.
std::vector<std::string> noteLines()
{
    std::vector<std::string> lines;
    for (const auto& file : {platform::serviceProblemsFile(kService), platform::serviceNoteFile(kService)}) {
        if (file.empty())
            continue;
        std::ifstream in(file);
        for (std::string line; lines.size() < 20 && std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

// A text of the exchange key as UTF-8; empty when there is none. Only a
// look: the store is never created or written for it.
std::string exchangeText(const char* name)
{
#ifdef _WIN32
    platform::Store store = platform::openDefaultStore();
#else
    platform::Store store = platform::openSqliteStore(platform::defaultRegistryFile(), platform::StoreAccess::ReadOnly);
#endif
    if (!store.registry)
        return std::string();
    auto key = store.registry->openKey(kExchangeKey, platform::Registry::Open::Existing);
    if (!key)
        return std::string();
    const auto value = key->readText(name);
    return value.ok() ? platform::cp1252ToUtf8(value.value) : std::string();
}

// "yyyy-mm-dd hh:nn:ss" in local time as a time point; nullopt when it is none.
std::optional<std::chrono::system_clock::time_point> localStamp(const std::string& text)
{
    std::tm t{};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &tail) != 6)
        return std::nullopt;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    const std::time_t s = std::mktime(&t);
    if (s == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(s);
}

// "  last record: 2008-11-20 14:04:29, 40 s ago"; empty without a record.
std::string lastRecordLine(const std::string& stamp, platform::Clock& clock)
{
    const auto at = localStamp(stamp);
    if (!at)
        return {};
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow() - *at).count();
    return "  last record: " + stamp + ", " + std::to_string(age < 0 ? 0 : age) + " s ago\n";
}

} // namespace

std::string serviceEndReason(const std::string& storeFile, const std::vector<std::string>& note)
{
#ifdef _WIN32
    (void)storeFile;
    const platform::Store store = platform::openDefaultStore();
#else
    const platform::Store store = platform::openSqliteStore(storeFile, platform::StoreAccess::ReadOnly);
#endif
    if (store.state == platform::StoreState::Damaged)
        return platform::damagedStoreText(store.file);
    if (store.state == platform::StoreState::Failed)
        return "the settings store " + store.file + " cannot be opened";
    if (store.registry) {
        if (auto key = store.registry->openKey(kExchangeKey, platform::Registry::Open::Existing)) {
            const auto message = key->readText("RES_SERVICE_MESSAGE");
            if (message.ok() && !message.value.empty())
                return platform::cp1252ToUtf8(message.value);
        }
    }
    std::string joined;
    for (const auto& line : note)
        joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

int cmdService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ServiceCalls calls;
    calls.open = [] { return platform::openService(kService); };
    calls.install = [](std::string& error) { return platform::installService(kService, error); };
    calls.uninstall = [](std::string& error) { return platform::uninstallService(kService, error); };
    calls.note = noteLines;
    calls.message = [] { return exchangeText("RES_SERVICE_MESSAGE"); };
    calls.lastRecord = [] { return exchangeText("RES_TS"); };
    calls.endReason = [] { return serviceEndReason(platform::defaultRegistryFile(), noteLines()); };
    return cmdService(args, out, err, calls);
}

int cmdService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const ServiceCalls& calls)
{
    if (args.size() != 1) {
        err << kUsage;
        return 2;
    }
    const std::string& action = args[0];
    if (action == "install" || action == "uninstall") {
        std::string error;
        ServiceResult result = action == "install" ? calls.install(error) : calls.uninstall(error);
        if (result == ServiceResult::Ok) {
            out << kService << ": " << action << "ed\n";
            return 0;
        }
        err << "quirn service: " << kService << " " << toString(result) << (error.empty() ? "" : ": " + error)
            << '\n';
        return 1;
    }
    using Control = ServiceResult (platform::ServiceControl::*)();
    struct Step {
        const char* action;
        Control control;
        const char* done;
    };
    static const Step steps[] = {
        {"start", &platform::ServiceControl::start, "started"},
        {"stop", &platform::ServiceControl::stop, "stopped"},
        {"pause", &platform::ServiceControl::pause, "paused"},
        {"continue", &platform::ServiceControl::resume, "continued"},
    };
    const Step* step = nullptr;
    for (const auto& s : steps)
        if (action == s.action)
            step = &s;
    if (!step && action != "status") {
        err << "quirn service: unknown action '" << action << "'\n" << kUsage;
        return 2;
    }
    auto service = calls.open();
    if (!service) {
        err << "quirn service: no service manager for " << kService << '\n';
        return 1;
    }
    if (!step) {
        ServiceState state = service->state();
        out << kService << ": " << toString(state);
        if (state == ServiceState::Stopped && !service->installed())
            out << " (not installed)";
        out << '\n';
        // What the running service notes about its publishing (MQTT, metrics).
        if (state != ServiceState::Stopped && calls.note)
            for (const std::string& line : calls.note())
                out << "  " << line << '\n';
        // How long ago the detector's latest record came, while the service is there to take one.
        if (state != ServiceState::Stopped && calls.lastRecord)
            out << lastRecordLine(calls.lastRecord(),
                                  calls.clock ? *calls.clock : platform::SystemClock::instance());
        // What the service last said: a lost detector, a refused request, why it stopped.
        if (calls.message) {
            const std::string message = calls.message();
            if (!message.empty())
                out << "  message: " << message << '\n';
        }
        return 0;
    }
    const ServiceResult result = ((*service).*(step->control))();
    if (step->control == &platform::ServiceControl::start) {
        if (result == ServiceResult::Ok)
            return confirmStart(*service, calls, out, err);
        // Ended before its first report: its own word is the reason, whose
        // log may hold nothing.
        if (result == ServiceResult::Failed && service->endedAtStart() && calls.endReason
            && !calls.endReason().empty())
            return endedAtStart(calls, err);
    }
    return report(result, step->done, *service, out, err);
}

} // namespace tavrix::cli
