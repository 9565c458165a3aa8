// What the settings stores share on both systems: key paths and type names
// as the registry writes them, and the text for a damaged store.
#include "platform/registry.h"

#include <filesystem>

namespace tavrix::platform {

const char* toRegTypeName(ValueType type)
{
    // Every type other than Dword is named REG_SZ.
    return type == ValueType::Dword ? "REG_DWORD" : "REG_SZ";
}

bool RegistryKey::writeTexts(std::span<const std::pair<std::string, std::string>> values)
{
    // Stops at the first failed write; values written before it stay written.
    for (const auto& [name, value] : values)
        if (!writeText(name, value))
            return false;
    return true;
}

std::optional<std::string> normalizeKeyPath(std::string_view path)
{
    std::string out;
    std::size_t i = 0;
    // Splits at backslashes and drops empty parts, so leading, trailing and doubled separators
    // vanish: "\A\\B\" gives "A\B".
    while (i < path.size()) {
        auto end = path.find('\\', i);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(i, end - i);
        if (!part.empty()) {
            // A part longer than 255 characters, or one holding a control character, rejects the
            // whole path.
            if (part.size() > 255)
                return std::nullopt;
            for (char c : part)
                if (static_cast<unsigned char>(c) < 0x20)
                    return std::nullopt;
            if (!out.empty())
                out += '\\';
            out.append(part);
        }
        i = end + 1;
    }
    return out;
}

std::unique_ptr<Registry> openSqliteRegistry(const std::string& file)
{
    // Only the registry of the opened store is kept.
    return openSqliteStore(file).registry;
}

std::string damagedStoreText(const std::string& file)
{
    const std::string name = std::filesystem::path(file).filename().string();
    return "The settings store " + file + " is damaged or is no settings store, so the settings (among them the "
           "serial ports) cannot be read. Move it aside, for example rename it to " + name
           + ".damaged, and start again: a new, empty store is then made, and the settings begin at their "
             "defaults.";
}

} // namespace tavrix::platform
