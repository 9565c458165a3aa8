// Beep, the system's version record and starting programs, on Windows.
#include "platform/system.h"

#include "win/win_util.h"

#include <windows.h>

namespace tavrix::platform {

void systemBeep()
{
    ::MessageBeep(MB_OK);
}

void ignoreBrokenPipe() {}

OsVersion queryOsVersion()
{
    // RtlGetVersion tells the truth; GetVersionEx answers what the program's
    // manifest claims to know.
    OsVersion v;
    v.systemName = "Windows";
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto rtlGetVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!rtlGetVersion || rtlGetVersion(&info) != 0)
        return v;
    v.platformId = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    v.servicePack = win::narrow(info.szCSDVersion);
    v.release = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
    return v;
}

namespace {

struct Started {
    PROCESS_INFORMATION info{};
};

// The command line that hands exactly `argv` to the new program.
std::wstring commandLine(const std::vector<std::string>& argv)
{
    std::wstring line;
    for (const auto& a : argv) {
        if (!line.empty())
            line += L' ';
        line += win::quoteArgument(win::widen(a));
    }
    return line;
}

bool create(const std::vector<std::string>& argv, Started& out)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::wstring line = commandLine(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // No application name: the system looks the first argument up as a
    // program (its folder, the system folders, PATH), never through cmd.exe.
    return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &out.info)
        != 0;
}

} // namespace

std::optional<int> startProcess(const std::vector<std::string>& argv)
{
    Started s;
    if (!create(argv, s))
        return std::nullopt;
    ::CloseHandle(s.info.hThread);
    ::CloseHandle(s.info.hProcess);
    return static_cast<int>(s.info.dwProcessId);
}

bool startOpener(const std::vector<std::string>& argv, Clock&, Clock::Duration)
{
    return startProcess(argv).has_value();
}

std::optional<int> runProcess(const std::vector<std::string>& argv)
{
    Started s;
    if (!create(argv, s))
        return std::nullopt;
    ::CloseHandle(s.info.hThread);
    std::optional<int> result;
    DWORD code = 0;
    if (::WaitForSingleObject(s.info.hProcess, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(s.info.hProcess, &code))
        result = static_cast<int>(code);
    ::CloseHandle(s.info.hProcess);
    return result;
}

} // namespace tavrix::platform
