// quirn service: install, start, stop, pause, continue Quirnwatch and ask
// for its state, through the same service manager the panel uses.
#include "cli/quirn.h"

#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/text.h"

#include <fstream>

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

} // namespace

int cmdService(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ServiceCalls calls;
    calls.open = [] { return platform::openService(kService); };
    calls.install = [](std::string& error) { return platform::installService(kService, error); };
    calls.uninstall = [](std::string& error) { return platform::uninstallService(kService, error); };
    calls.note = [] {
        // The service's own troubles (its log, the store), then the publisher's.
        std::vector<std::string> lines;
        for (const auto& file : {platform::serviceProblemsFile(kService), platform::serviceNoteFile(kService)}) {
            if (file.empty())
                continue;
            std::ifstream in(file);
            for (std::string line; lines.size() < 20 && std::getline(in, line);)
                lines.push_back(line);
        }
        return lines;
    };
    calls.message = [] {
#ifdef _WIN32
        platform::Store store = platform::openDefaultStore();
#else
        // Only a look: the store is never created or written for it.
        platform::Store store = platform::openSqliteStore(platform::defaultRegistryFile(),
                                                          platform::StoreAccess::ReadOnly);
#endif
        if (!store.registry)
            return std::string();
        auto key = store.registry->openKey(kExchangeKey, platform::Registry::Open::Existing);
        if (!key)
            return std::string();
        const auto value = key->readText("RES_SERVICE_MESSAGE");
        return value.ok() ? platform::cp1252ToUtf8(value.value) : std::string();
    };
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
        // What the service last said: a lost detector, a refused request, why it stopped.
        if (calls.message) {
            const std::string message = calls.message();
            if (!message.empty())
                out << "  message: " << message << '\n';
        }
        return 0;
    }
    return report(((*service).*(step->control))(), step->done, *service, out, err);
}

} // namespace tavrix::cli
