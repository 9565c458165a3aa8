// quirn reg: look into the settings store as one would with the registry editor.
#include "cli/quirn.h"

#include "platform/registry.h"

#include <cctype>
#include <cerrno>
#include <optional>
#include <cstdlib>
#include <cstdio>

namespace tavrix::cli {
namespace {

using platform::Registry;

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

// Accepts "\SOFTWARE\TAVRIX", "SOFTWARE\TAVRIX", "HKLM\SOFTWARE\TAVRIX" and
// "HKEY_LOCAL_MACHINE\SOFTWARE\TAVRIX".
std::string stripRoot(const std::string& key)
{
    for (const char* prefix : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        std::string p = prefix;
        if (key.size() >= p.size()) {
            bool same = true;
            for (std::size_t i = 0; i < p.size(); ++i)
                if (std::toupper(static_cast<unsigned char>(key[i])) != p[i])
                    same = false;
            if (same && (key.size() == p.size() || key[p.size()] == '\\'))
                return key.substr(p.size());
        }
    }
    return key;
}

std::string display(const std::string& path)
{
    return path.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + path;
}

void printValue(std::ostream& out, const platform::ValueInfo& v)
{
    out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << platform::toRegTypeName(v.type) << "    ";
    if (v.type == platform::ValueType::Dword) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v.dword);
        out << buf;
    } else {
        out << v.text;
    }
    out << '\n';
}

std::optional<std::uint32_t> parseDword(const std::string& text)
{
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || !end || *end != '\0' || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

int query(Registry& reg, const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    auto key = reg.openKey(stripRoot(a[0]), Registry::Open::Existing);
    if (!key) {
        err << kNotFound << '\n';
        return 1;
    }
    if (a.size() == 2) {
        auto v = key->readValue(a[1]);
        if (!v) {
            err << kNotFound << '\n';
            return 1;
        }
        out << display(key->path()) << '\n';
        printValue(out, *v);
        return 0;
    }
    auto values = key->values();
    auto subkeys = key->subKeyNames();
    if (!values || !subkeys) {
        err << "ERROR: the settings store could not be read.\n";
        return 1;
    }
    out << display(key->path()) << '\n';
    for (const auto& v : *values)
        printValue(out, v);
    out << '\n';
    for (const auto& s : *subkeys)
        out << display(key->path().empty() ? s : key->path() + "\\" + s) << '\n';
    return 0;
}

int set(Registry& reg, const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    const std::string& type = a[2];
    if (type != "text" && type != "dword") {
        err << "quirn reg set: type must be text or dword\n";
        return 2;
    }
    std::optional<std::uint32_t> dword;
    if (type == "dword" && !(dword = parseDword(a[3]))) {
        err << "quirn reg set: '" << a[3] << "' is no 32-bit unsigned number\n";
        return 2;
    }
    auto key = reg.openKey(stripRoot(a[0]), Registry::Open::Create);
    bool ok = key && (dword ? key->writeDword(a[1], *dword) : key->writeText(a[1], a[3]));
    if (!ok) {
        err << "ERROR: the value could not be written.\n";
        return 1;
    }
    out << "The operation completed successfully.\n";
    return 0;
}

int remove(Registry& reg, const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    bool ok = false;
    if (a.size() == 2) {
        auto key = reg.openKey(stripRoot(a[0]), Registry::Open::Existing);
        ok = key && key->deleteValue(a[1]);
    } else {
        ok = reg.deleteKey(stripRoot(a[0]));
    }
    if (!ok) {
        err << kNotFound << '\n';
        return 1;
    }
    out << "The operation completed successfully.\n";
    return 0;
}

} // namespace

int cmdReg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string verb = args.empty() ? std::string{} : args[0];
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    const bool shapeOk = (verb == "query" && (rest.size() == 1 || rest.size() == 2))
                      || (verb == "set" && rest.size() == 4)
                      || (verb == "delete" && (rest.size() == 1 || rest.size() == 2));
    if (!shapeOk) {
        err << "usage: quirn reg query KEY [NAME]\n"
               "       quirn reg set KEY NAME text|dword VALUE\n"
               "       quirn reg delete KEY [NAME]\n";
        return 2;
    }
    auto reg = platform::openDefaultRegistry();
    if (!reg) {
        err << "ERROR: the settings store " << platform::defaultRegistryFile() << " could not be opened.\n";
        return 1;
    }
    if (verb == "query")
        return query(*reg, rest, out, err);
    if (verb == "set")
        return set(*reg, rest, out, err);
    return remove(*reg, rest, out, err);
}

} // namespace tavrix::cli
