// GetReg, SetReg and the operating-system description.
#include "desk_settings/settings.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrix::desk_settings {

using platform::ReadStatus;
using platform::Registry;

namespace {

// The settings key when it exists. A missing key is created empty and nothing
// is read or written this time: the next SetReg fills it.
std::unique_ptr<platform::RegistryKey> existingSettingsKey(Registry& registry)
{
    auto key = registry.openKey(kSettingsKey, Registry::Open::Existing);
    // The handle from Create is dropped, so key stays null and the caller returns.
    if (!key)
        registry.openKey(kSettingsKey, Registry::Open::Create);
    return key;
}

} // namespace

Settings::Settings(platform::Registry* registry, platform::Host& host, ProgramState& state, std::string& gSerNr,
                   std::string versionText)
    : registry_(registry), host_(host), state_(state), gSerNr_(gSerNr), versionText_(std::move(versionText))
{
}

void Settings::GetReg()
{
    // Without a registry the program state keeps the values it already has.
    if (!registry_)
        return;
    auto key = existingSettingsKey(*registry_);
    if (!key)
        return;
    // An absent DWORD fails like an unreadable one, unlike the texts below. The state is changed
    // only after a successful read.
    auto dword = [&](const char* name, auto&& apply) {
        auto r = key->readDword(name);
        if (!r.ok())
            return false;
        apply(r.value);
        return true;
    };
    // An absent text reads as empty; a value of the other type is an error.
    auto text = [&](const char* name, std::string& into) {
        auto r = key->readText(name);
        if (r.status == ReadStatus::WrongType || r.status == ReadStatus::Failed)
            return false;
        into = r.ok() ? r.value : std::string();
        return true;
    };
    // The && chain stops at the first failure. Values read before it are already applied, and
    // later ones keep their old contents. For example, a missing USBCom leaves xInit and RS232Com
    // updated but gSerNr and the texts unchanged. xOS-Version and xVersion are written but not
    // read here.
    const bool ok =
        dword("xInit", [&](std::uint32_t v) { state_.xInit = v != 0; }) &&
        dword("RS232Com", [&](std::uint32_t v) { state_.RS232Com = static_cast<std::uint8_t>(v & 0xFF); }) &&
        dword("USBCom", [&](std::uint32_t v) { state_.USBCom = static_cast<std::uint8_t>(v & 0xFF); }) &&
        text("gSerNr", gSerNr_) && text("gMicrocode", state_.gMicrocode) &&
        text("gPlattformID", state_.gPlattformID) && text("oOSVersionNr", state_.oOSVersionNr) &&
        text("oOSSystemBuild", state_.oOSSystemBuild) && text("oOSSystemRevision", state_.oOSSystemRevision);
    // Any failure gives this one status text and beep; nothing says which value failed.
    if (!ok) {
        host_.setStatus("Error, can't read from WINDOWS-'Registry' ...");
        host_.beep();
    }
}

void Settings::SetReg()
{
    if (!registry_)
        return;
    auto key = existingSettingsKey(*registry_);
    if (!key)
        return;
    // The writes run in this order and stop at the first failure, so the values before it stay
    // written and the later ones keep their stored contents.
    const std::vector<std::function<bool()>> writes = {
        [&] { return key->writeDword("xInit", state_.xInit ? 1u : 0u); },
        [&] { return key->writeText("xOS-Version", state_.gOSName); },
        [&] { return key->writeDword("RS232Com", state_.RS232Com); },
        [&] { return key->writeDword("USBCom", state_.USBCom); },
        [&] { return key->writeText("xVersion", versionText_); },
        [&] { return key->writeText("gSerNr", gSerNr_); },
        [&] { return key->writeText("gMicrocode", state_.gMicrocode); },
        [&] { return key->writeText("gPlattformID", state_.gPlattformID); },
        [&] { return key->writeText("oOSVersionNr", state_.oOSVersionNr); },
        [&] { return key->writeText("oOSSystemBuild", state_.oOSSystemBuild); },
        [&] { return key->writeText("oOSSystemRevision", state_.oOSSystemRevision); },
    };
    for (const auto& write : writes) {
        if (!write()) {
            host_.setStatus("Error, can't write into WINDOWS-'Registry' ...");
            host_.beep();
            return;
        }
    }
}

OsDescription describeOs(const platform::OsVersion& os)
{
    OsDescription d;
    // These numeric texts stay unless a platform case below replaces them. For example, platform 2
    // with version 5.1, build 2600 gives "5.1" and "2600".
    d.gPlattformID = std::to_string(os.platformId);
    d.oOSVersionNr = std::to_string(os.major) + "." + std::to_string(os.minor);
    d.oOSSystemBuild = std::to_string(os.build);
    // An empty service-pack text is stored as kNoServicePack.
    d.oOSSystemRevision = os.servicePack.empty() ? kNoServicePack : os.servicePack;
    switch (os.platformId) {
    case 0:
        d.gOSName = "Windows 3.1";
        d.gPlattformID = "Windows 3.1";
        break;
    case 1:
        d.gOSName = "Windows 95 oder 98";
        d.gPlattformID = "Windows 95 or 98/ME";
        break;
    case 2:
        d.gOSName = "Windows NT, 2000 or XP";
        d.gPlattformID = "Windows NT, 2000/03 or XP";
        break;
    case platform::kPlatformLinux:
        d.gOSName = os.systemName.empty() ? "Linux" : os.systemName;
        d.gPlattformID = d.gOSName;
        // An empty kernel release keeps the numeric build.
        if (!os.release.empty())
            d.oOSSystemBuild = os.release;
        break;
    // Any other platform keeps its number as platform text, and gOSName stays empty.
    default:
        break;
    }
    return d;
}

void applyOsDescription(const OsDescription& d, ProgramState& state)
{
    // gOSName is the value SetReg writes as "xOS-Version".
    state.gOSName = d.gOSName;
    state.gPlattformID = d.gPlattformID;
    state.oOSVersionNr = d.oOSVersionNr;
    state.oOSSystemBuild = d.oOSSystemBuild;
    state.oOSSystemRevision = d.oOSSystemRevision;
}

} // namespace tavrix::desk_settings
