// quirn reg: look into the settings store as one would with the registry editor.
#include "cli/quirn.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace tavrix::cli {
namespace {

using platform::Registry;

// Printed before every key path, whichever root spelling the user typed.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";
// Shared by query and delete, for a missing key and a missing value alike.
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

// Accepts "\SOFTWARE\TAVRIX", "SOFTWARE\TAVRIX", "HKLM\SOFTWARE\TAVRIX" and
// "HKEY_LOCAL_MACHINE\SOFTWARE\TAVRIX".
std::string stripRoot(const std::string& key)
{
    // Compares case-insensitively, and the prefix must be followed by a backslash or by nothing.
    // "hklm\SOFTWARE" becomes "\SOFTWARE" and "HKLM" becomes "". "HKLMX\A" is not a match and is
    // returned unchanged.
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

// "SOFTWARE\TAVRIX" becomes "HKEY_LOCAL_MACHINE\SOFTWARE\TAVRIX"; an empty path prints the root
// alone.
std::string display(const std::string& path)
{
    return path.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + path;
}

// The store keeps texts as single-byte Windows text (Windows-1252), as the
// services and windows write them. A Linux terminal and its arguments speak
// UTF-8; on Windows the narrow console and arguments are Windows-1252 already.
std::string storeToTerminal(const std::string& text)
{
#ifdef _WIN32
    return text;
#else
    return platform::cp1252ToUtf8(text);
#endif
}

std::string terminalToStore(const std::string& text)
{
#ifdef _WIN32
    return text;
#else
    return platform::utf8ToCp1252(text);
#endif
}

// Prints one value line in the layout of reg query. An empty name shows as (Default), and a dword
// appears in lowercase hex without padding, so 255 prints as 0xff.
void printValue(std::ostream& out, const platform::ValueInfo& v)
{
    out << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << platform::toRegTypeName(v.type) << "    ";
    if (v.type == platform::ValueType::Dword) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v.dword);
        out << buf;
    } else {
        out << storeToTerminal(v.text);
    }
    out << '\n';
}

// A dword as decimal digits (0 to 4294967295) or as 0x and hexadecimal
// digits (0x0 to 0xFFFFFFFF): no blanks, no sign, nothing else.
std::optional<std::uint32_t> parseDword(const std::string& text)
{
    // "0x" alone is too short to count as hex. It is then read as decimal, and its 'x' makes it
    // fail.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty())
        return std::nullopt;
    // The value is checked after every digit, so before each step it is at most 0xFFFFFFFF and
    // value*16+15 still fits in 64 bits. "4294967296" fails on its last digit.
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

int query(Registry& reg, const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    // A query never creates a key; a missing key gives the not-found message.
    auto key = reg.openKey(stripRoot(a[0]), Registry::Open::Existing);
    if (!key) {
        err << kNotFound << '\n';
        return 1;
    }
    // With a NAME, only that value is printed; without one, the whole key is listed.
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
    // Both lists must be readable; if either one fails, nothing about the key is printed.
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

// The type and value of `reg set`: false after a message when they are bad.
bool checkSetArguments(const std::vector<std::string>& a, std::ostream& err)
{
    // `a` holds KEY, NAME, TYPE and VALUE, in that order.
    const std::string& type = a[2];
    if (type != "text" && type != "dword") {
        err << "quirn reg set: type must be text or dword\n";
        return false;
    }
    // The text must survive a round trip to Windows-1252 and back unchanged, or some character
    // would be lost when it is written. On Windows both conversions return their input, so this
    // check passes there.
    if (type == "text" && storeToTerminal(terminalToStore(a[3])) != a[3]) {
        err << "quirn reg set: '" << a[3]
            << "' has characters that the store's texts (Windows-1252) cannot hold\n";
        return false;
    }
    if (type == "dword" && !parseDword(a[3])) {
        err << "quirn reg set: '" << a[3]
            << "' is no dword: write 0 to 4294967295 in decimal digits, or 0x0 to 0xFFFFFFFF\n";
        return false;
    }
    return true;
}

int set(Registry& reg, const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    // Parsed again here; checkSetArguments has already made sure it parses.
    const std::optional<std::uint32_t> dword = a[2] == "dword" ? parseDword(a[3]) : std::nullopt;
    // Create opens the key, or makes it along with any missing parent keys, so `set` can start a
    // new key.
    auto key = reg.openKey(stripRoot(a[0]), Registry::Open::Create);
    bool ok = key && (dword ? key->writeDword(a[1], *dword) : key->writeText(a[1], terminalToStore(a[3])));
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
    // With a NAME, only that value is removed; without one, the key itself is deleted.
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
    // Everything after the verb; with no arguments both are empty, and the shape check turns that
    // into the usage text.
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
    // Bad set arguments end with status 2 before the store is opened at all.
    if (verb == "set" && !checkSetArguments(rest, err))
        return 2;
    auto store = platform::openDefaultStore();
    // A damaged store is reported with its own text before the general failure to open.
    if (store.state == platform::StoreState::Damaged) {
        err << "ERROR: " << platform::damagedStoreText(store.file) << '\n';
        return 1;
    }
    if (!store.registry) {
        err << "ERROR: the settings store " << store.file << " could not be opened.\n";
        return 1;
    }
    // A query works on a read-only store; only set and delete are stopped by the check below.
    if (verb == "query")
        return query(*store.registry, rest, out, err);
    if (store.state == platform::StoreState::ReadOnly) {
        err << "ERROR: the settings store " << store.file
            << " cannot be written (the file or its folder is write-protected); nothing was changed.\n";
        return 1;
    }
    if (verb == "set")
        return set(*store.registry, rest, out, err);
    return remove(*store.registry, rest, out, err);
}

} // namespace tavrix::cli
