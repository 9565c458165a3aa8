// Quirndesk's settings in the store, key "\SOFTWARE\TAVRIX", and the
// operating-system description kept with them.
//
// GetReg copies the stored values into the program state, SetReg writes the
// program state back, eleven values in a fixed order. Errors show only a
// status text and a beep; the program goes on with what was read or written.
#pragma once

#include "device/program_state.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "platform/system.h"

#include <string>

namespace tavrix::desk_settings {

using device::ProgramState;

inline constexpr const char* kSettingsKey = "\\SOFTWARE\\TAVRIX";
inline constexpr const char* kNoServicePack = "Kein Servicepack installiert";

class Settings {
public:
    // `registry` may be null: the settings then stay as they are.
    // `gSerNr` is the evaluation's device serial number (it lives with the
    // evaluation's state); `versionText` the information window's version line.
    Settings(platform::Registry* registry, platform::Host& host, ProgramState& state, std::string& gSerNr,
             std::string versionText);

    void GetReg();
    void SetReg();

private:
    platform::Registry* registry_;
    platform::Host& host_;
    ProgramState& state_;
    std::string& gSerNr_;
    std::string versionText_;
};

// The operating-system description as FormCreate stores it.
struct OsDescription {
    std::string gOSName;
    std::string gPlattformID;
    std::string oOSVersionNr;
    std::string oOSSystemBuild;
    std::string oOSSystemRevision;
};

// Windows' platforms 0, 1 and 2 keep their names; Linux (platform::kPlatformLinux)
// is described by the kernel: its name ("Linux") as short name and platform
// text, major.minor of its release as version number, the whole release
// ("6.1.0-18-amd64") as build. Any other platform gives its number.
OsDescription describeOs(const platform::OsVersion& os);
void applyOsDescription(const OsDescription& d, ProgramState& state);

} // namespace tavrix::desk_settings
