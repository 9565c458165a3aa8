// quirnwatch on Windows: a service of the service control manager. The
// manager starts it as "quirnwatch.exe" --service (quirn service install
// registers it so); the program hands its one service, "Quirnwatch", to the
// dispatcher, whose thread then runs the control handler. Started any other
// way it says how to install it and ends with 0.
#include "platform/registry.h"
#include "serial/win32_backend.h"
#include "watch/scm_status.h"
#include "watch/service.h"
#include "program_texts.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

using namespace tavrix;

namespace {

const platform::ProgramInfo kInfo = quirnwatch::programInfo(
    "      --service  run as the service; only the service control manager starts it so\n");

wchar_t g_serviceName[] = L"Quirnwatch";

// What lives as long as the service runs.
struct Running {
    platform::Store store;
    std::unique_ptr<serial::SerialPorts> ports;
    watch::WindowsEventLog events;
    std::unique_ptr<watch::QuirnService> service;
};

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
Running* g_running = nullptr;
// Set with the report of the state stopped.
HANDLE g_stopped = nullptr;

void report(const watch::ServiceStatus& s)
{
    const watch::ScmStatus scm = watch::toScmStatus(s);
    SERVICE_STATUS status{scm.serviceType, scm.currentState, scm.controlsAccepted, scm.win32ExitCode,
                          scm.serviceSpecificExitCode, scm.checkPoint, scm.waitHint};
    ::SetServiceStatus(g_statusHandle, &status);
    if (scm.currentState == SERVICE_STOPPED && g_stopped)
        ::SetEvent(g_stopped);
}

DWORD WINAPI ServiceCtrlHandler(DWORD control, DWORD, void*, void*)
{
    if (!g_running || !g_running->service)
        return ERROR_CALL_NOT_IMPLEMENTED;
    watch::Control c{};
    if (watch::controlOf(control, c))
        g_running->service->ServiceCtrlHandler(c);
    else
        report(g_running->service->status());   // any other: the status as it is
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**)
{
    g_statusHandle = ::RegisterServiceCtrlHandlerExW(L"Quirnwatch.exe", ServiceCtrlHandler, nullptr);
    if (!g_statusHandle)
        return;
    static Running running;
    running.store = platform::openDefaultStore();
    if (!running.store.registry) {
        watch::ServiceStatus stopped;
        stopped.state = platform::ServiceState::Stopped;
        report(stopped);
        return;
    }
    auto& clock = platform::SystemClock::instance();
    running.ports = std::make_unique<serial::SerialPorts>(clock, serial::win32PortFactory(running.store.registry.get()));
    running.service = std::make_unique<watch::QuirnService>(watch::ServiceContext{
        *running.store.registry, *running.ports, clock, running.events, report, true});
    g_running = &running;
    g_stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    running.service->ServiceMain();
    // ServiceMain stays until the service has stopped: some dispatchers (Wine's)
    // end the process once every service's main routine has returned.
    if (g_stopped)
        ::WaitForSingleObject(g_stopped, INFINITE);
}

} // namespace

int main(int argc, char** argv)
{
    if (auto code = platform::handleInfoOptions(kInfo, argc, argv, std::cout))
        return *code;
    if (argc == 2 && std::strcmp(argv[1], "--service") == 0) {
        SERVICE_TABLE_ENTRYW table[] = {{g_serviceName, ServiceMain}, {nullptr, nullptr}};
        return ::StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(::GetLastError());
    }
    std::fputs(quirnwatch::usageText("the service control manager").c_str(), stdout);
    return 0;
}
