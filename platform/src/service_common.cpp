// What the service manager's backends share on both systems: the words of
// states and results, service names as file names, and the names of the
// files a service leaves in its folder.
#include "service_internal.h"

#include <iterator>

namespace tavrix::platform {

namespace service_detail {

const char* const kStateWords[7] = {"stopped", "start pending", "stop pending", "running",
                                    "continue pending", "pause pending", "paused"};

std::string safeName(const std::string& name)
{
    std::string safe;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
               || c == '_' || c == '-';
        safe += ok ? c : '_';
    }
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    return safe;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace service_detail

using service_detail::fileStem;
using service_detail::kStateWords;

const char* toString(ServiceState state)
{
    auto i = static_cast<std::size_t>(state);
    return i < std::size(kStateWords) ? kStateWords[i] : "stopped";
}

const char* toString(ServiceResult result)
{
    switch (result) {
    case ServiceResult::Ok: return "ok";
    case ServiceResult::NotInstalled: return "not installed";
    case ServiceResult::AlreadyRunning: return "already running";
    case ServiceResult::NotActive: return "not active";
    case ServiceResult::Failed: return "failed";
    }
    return "failed";
}

std::filesystem::path serviceStateFile(const std::string& name)
{
    auto folder = serviceFolder();
    return folder.empty() ? folder : folder / (fileStem(name) + ".state");
}

std::filesystem::path serviceRecordFile(const std::string& name)
{
    auto folder = serviceFolder();
    return folder.empty() ? folder : folder / (fileStem(name) + ".service");
}

// Quirnwatch's publisher leaves its note for `quirn service status` here.
std::filesystem::path serviceNoteFile(const std::string& name)
{
    auto folder = serviceFolder();
    return folder.empty() ? folder : folder / (fileStem(name) + ".note");
}

std::filesystem::path serviceProblemsFile(const std::string& name)
{
    auto folder = serviceFolder();
    return folder.empty() ? folder : folder / (fileStem(name) + ".problems");
}

} // namespace tavrix::platform
