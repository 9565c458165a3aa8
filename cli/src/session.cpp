/*
 * Builds the session that device commands use on the real system. openSystemSession opens the
 * default store and, if the store is damaged, shows an error and returns nullptr. Otherwise
 * SystemSession owns that store and serial ports made by a factory for the platform, fed with the
 * store's registry. A device path given with --port is attached directly to the chosen port slot.
 */
#include "cli/session.h"

#include "platform/registry.h"
#ifdef _WIN32
#include "serial/win32_backend.h"
#else
#include "serial/posix_backend.h"
#endif

namespace tavrix::cli {
namespace {

// The store comes first: the ports read their paths from it at every open.
struct SystemParts {
    platform::Store ownStore;
    serial::SerialPorts ownPorts;

    explicit SystemParts(platform::Store opened)
        : ownStore(std::move(opened)),
#ifdef _WIN32
          ownPorts(platform::SystemClock::instance(), serial::win32PortFactory(ownStore.registry.get()))
#else
          ownPorts(platform::SystemClock::instance(), serial::posixPortFactory(ownStore.registry.get()))
#endif
    {
    }
};

// SystemParts is listed before Session, so the store and ports exist before Session binds its
// reference to ownPorts.
class SystemSession final : private SystemParts, public Session {
public:
    SystemSession(platform::Store opened, const DeviceOptions& options)
        : SystemParts(std::move(opened)), Session(platform::SystemClock::instance(), ownPorts, options)
    {
        registry = ownStore.registry.get();
        // A path from --port replaces the factory's backend on options.port, which the parser sets
        // to 0 for paths.
        if (!options.devicePath.empty()) {
#ifdef _WIN32
            const std::string path = options.devicePath;
            ownPorts.attach(options.port, std::make_unique<serial::Win32SerialBackend>(
                                              [path] { return path; }, serial::win32CommDevice()));
#else
            ownPorts.attach(options.port, std::make_unique<serial::PosixSerialBackend>(options.devicePath));
#endif
        }
    }
};

} // namespace

Session::Session(platform::Clock& sessionClock, serial::SerialPorts& sessionPorts, const DeviceOptions& o)
    : clock(sessionClock), ports(sessionPorts)
{
    // The one port number is used for both the RS-232 and the USB slot; the usb flag alone decides
    // which kind is used.
    state.gComPort = o.port;
    state.RS232Com = o.port;
    state.USBCom = o.port;
    state.gIsUSB = o.usb;
    state.gIsRS232 = !o.usb;
}

std::unique_ptr<Session> openSystemSession(const DeviceOptions& options, CliHost& host)
{
    platform::Store store = platform::openDefaultStore();
    // With a damaged store, the error goes to the host and no session is returned.
    if (store.state == platform::StoreState::Damaged) {
        host.message("Error", platform::damagedStoreText(store.file), platform::MsgIcon::Error);
        return nullptr;
    }
    return std::make_unique<SystemSession>(std::move(store), options);
}

} // namespace tavrix::cli
