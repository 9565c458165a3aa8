#include "cli/session.h"

#include "platform/registry.h"
#include "serial/posix_backend.h"

namespace tavrix::cli {
namespace {

// The store comes first: the ports read their paths from it at every open.
struct SystemParts {
    platform::Store ownStore;
    serial::SerialPorts ownPorts;

    explicit SystemParts(platform::Store opened)
        : ownStore(std::move(opened)),
          ownPorts(platform::SystemClock::instance(), serial::posixPortFactory(ownStore.registry.get()))
    {
    }
};

class SystemSession final : private SystemParts, public Session {
public:
    SystemSession(platform::Store opened, const DeviceOptions& options)
        : SystemParts(std::move(opened)), Session(platform::SystemClock::instance(), ownPorts, options)
    {
        if (!options.devicePath.empty())
            ownPorts.attach(options.port, std::make_unique<serial::PosixSerialBackend>(options.devicePath));
    }
};

} // namespace

Session::Session(platform::Clock& sessionClock, serial::SerialPorts& sessionPorts, const DeviceOptions& o)
    : clock(sessionClock), ports(sessionPorts)
{
    state.gComPort = o.port;
    state.RS232Com = o.port;
    state.USBCom = o.port;
    state.gIsUSB = o.usb;
    state.gIsRS232 = !o.usb;
}

std::unique_ptr<Session> openSystemSession(const DeviceOptions& options, CliHost& host)
{
    platform::Store store = platform::openDefaultStore();
    if (store.state == platform::StoreState::Damaged) {
        host.message("Error", platform::damagedStoreText(store.file), platform::MsgIcon::Error);
        return nullptr;
    }
    return std::make_unique<SystemSession>(std::move(store), options);
}

} // namespace tavrix::cli
