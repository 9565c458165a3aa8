// The settings store on the Windows registry under HKEY_LOCAL_MACHINE.
//
// Every operation opens the key for itself and closes it again, so a key
// deleted behind an open RegistryKey reads as absent and refuses writes, as
// the SQLite store does. Texts are REG_SZ through the ANSI calls, so their
// bytes stay the single-byte Windows text the programs hold; REG_EXPAND_SZ
// reads as text too. A value of any other type is the wrong type for both
// reads. The 64-bit view is used whatever the process is.
#include "platform/registry.h"

#include <windows.h>

namespace tavrix::platform {
namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;

// Owns one open key for a single operation and closes it on every return path.
struct KeyHandle {
    HKEY key = nullptr;
    ~KeyHandle()
    {
        if (key)
            ::RegCloseKey(key);
    }
};

// Empty parts drop out: base "" and path "A\B" give "A\B", base "SOFTWARE" and path "" give
// "SOFTWARE", and both together give "SOFTWARE\A\B".
std::string joined(const std::string& base, const std::string& path)
{
    if (base.empty())
        return path;
    return path.empty() ? base : base + "\\" + path;
}

// Opens HKLM\full; an empty `full` is the root itself.
LONG openFull(const std::string& full, REGSAM access, KeyHandle& out)
{
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.empty() ? nullptr : full.c_str(), 0, access | kView, &out.key);
}

// The root cannot be created, so it is only opened, with read and write access; any other path is
// created if missing, along with its missing parents.
LONG createFull(const std::string& full, KeyHandle& out)
{
    if (full.empty())
        return openFull(full, KEY_READ | KEY_WRITE, out);
    return ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE | kView, nullptr, &out.key, nullptr);
}

bool isText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

std::string textOf(std::string bytes)
{
    // Stored with its terminating zero (and a careless writer may add more).
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

// Holds only paths, never a handle between calls. path_ is the normalized path the caller asked
// for; full_ is that path relative to HKLM with the registry's base in front.
class WinKey final : public RegistryKey {
public:
    WinKey(std::string path, std::string full) : path_(std::move(path)), full_(std::move(full)) {}

    const std::string& path() const override { return path_; }

    ReadResult<std::string> readText(std::string_view name) override
    {
        ReadResult<std::string> r;
        DWORD type = 0;
        std::string data;
        // raw() reports Absent both for a missing key and for a missing value.
        r.status = raw(name, type, data);
        if (r.status != ReadStatus::Ok)
            return r;
        if (!isText(type)) {
            r.status = ReadStatus::WrongType;
            return r;
        }
        r.value = textOf(std::move(data));
        return r;
    }

    ReadResult<std::uint32_t> readDword(std::string_view name) override
    {
        ReadResult<std::uint32_t> r;
        DWORD type = 0;
        std::string data;
        r.status = raw(name, type, data);
        if (r.status != ReadStatus::Ok)
            return r;
        // A DWORD must be exactly four bytes, stored low byte first: 01 00 00 00 reads as 1.
        if (type != REG_DWORD || data.size() != 4) {
            r.status = ReadStatus::WrongType;
            return r;
        }
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        r.value = v;
        return r;
    }

    // Text is tried first, then DWORD; any other type, or a failed read, gives nullopt, which
    // values() skips.
    std::optional<ValueInfo> readValue(std::string_view name) override
    {
        if (auto t = readText(name); t.ok())
            return ValueInfo{std::string(name), ValueType::Text, t.value, 0};
        if (auto d = readDword(name); d.ok())
            return ValueInfo{std::string(name), ValueType::Dword, {}, d.value};
        return std::nullopt;
    }

    bool writeText(std::string_view name, std::string_view value) override
    {
        std::string data(value);
        // The stored size includes the terminating zero, which textOf strips again on read.
        data.push_back('\0');
        return set(name, REG_SZ, data);
    }

    bool writeDword(std::string_view name, std::uint32_t value) override
    {
        std::string data(4, '\0');
        // Low byte first, the order readDword expects: 0x01020304 is stored as 04 03 02 01.
        for (std::size_t i = 0; i < 4; ++i)
            data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return set(name, REG_DWORD, data);
    }

    bool deleteValue(std::string_view name) override
    {
        KeyHandle h;
        if (openFull(full_, KEY_SET_VALUE, h) != ERROR_SUCCESS)
            return false;
        const std::string n(name);
        // Returns false for a value that does not exist as well as for a failed delete.
        return ::RegDeleteValueA(h.key, n.c_str()) == ERROR_SUCCESS;
    }

    // Any enumeration error discards the whole list. Each value found is read again by name
    // through readValue, which reopens the key.
    std::optional<std::vector<ValueInfo>> values() override
    {
        KeyHandle h;
        if (openFull(full_, KEY_READ, h) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<ValueInfo> out;
        for (DWORD i = 0;; ++i) {
            char name[16384];
            // nameSize goes in as the buffer size and comes back as the name's length without its
            // zero, which the string_view uses.
            DWORD nameSize = sizeof name;
            const LONG rc = ::RegEnumValueA(h.key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS)
                return std::nullopt;
            if (auto v = readValue(std::string_view(name, nameSize)))
                out.push_back(std::move(*v));
        }
        return out;
    }

    std::optional<std::vector<std::string>> subKeyNames() override
    {
        KeyHandle h;
        if (openFull(full_, KEY_READ, h) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<std::string> out;
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD nameSize = sizeof name;
            const LONG rc = ::RegEnumKeyExA(h.key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS)
                return std::nullopt;
            out.emplace_back(name, nameSize);
        }
        return out;
    }

private:
    // Asks for the size, then reads into a buffer of that size. ERROR_MORE_DATA means the value
    // grew in between and repeats the pair, up to four attempts before Failed.
    ReadStatus raw(std::string_view name, DWORD& type, std::string& data)
    {
        KeyHandle h;
        const LONG open = openFull(full_, KEY_QUERY_VALUE, h);
        if (open == ERROR_FILE_NOT_FOUND)
            return ReadStatus::Absent;
        if (open != ERROR_SUCCESS)
            return ReadStatus::Failed;
        const std::string n(name);
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = 0;
            LONG rc = ::RegQueryValueExA(h.key, n.c_str(), nullptr, &type, nullptr, &size);
            if (rc == ERROR_FILE_NOT_FOUND)
                return ReadStatus::Absent;
            if (rc != ERROR_SUCCESS)
                return ReadStatus::Failed;
            data.assign(size, '\0');
            rc = ::RegQueryValueExA(h.key, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            if (rc == ERROR_MORE_DATA)
                continue;   // grown in between: ask again
            if (rc == ERROR_FILE_NOT_FOUND)
                return ReadStatus::Absent;
            if (rc != ERROR_SUCCESS)
                return ReadStatus::Failed;
            // The second call may report less than was asked for, if the value shrank, so data
            // keeps only the bytes written.
            data.resize(size);
            return ReadStatus::Ok;
        }
        return ReadStatus::Failed;
    }

    bool set(std::string_view name, DWORD type, const std::string& data)
    {
        KeyHandle h;
        if (openFull(full_, KEY_SET_VALUE, h) != ERROR_SUCCESS)
            return false;
        const std::string n(name);
        return ::RegSetValueExA(h.key, n.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size()))
            == ERROR_SUCCESS;
    }

    std::string path_;
    std::string full_;
};

// base_ is a normalized prefix put before every path; the default store uses "", which makes paths
// relative to HKLM itself.
class WinRegistry final : public Registry {
public:
    explicit WinRegistry(std::string base) : base_(std::move(base)) {}

    std::unique_ptr<RegistryKey> openKey(std::string_view path, Open mode) override
    {
        auto norm = normalizeKeyPath(path);
        if (!norm)
            return nullptr;
        const std::string full = joined(base_, *norm);
        KeyHandle h;
        // Open mode asks only for read access. The WinKey reopens with whatever access each call
        // needs, so a key opened this way can still be written.
        const LONG rc = mode == Open::Create ? createFull(full, h) : openFull(full, KEY_READ, h);
        if (rc != ERROR_SUCCESS)
            return nullptr;
        return std::make_unique<WinKey>(*norm, full);
    }

    bool keyExists(std::string_view path) override
    {
        auto norm = normalizeKeyPath(path);
        if (!norm)
            return false;
        KeyHandle h;
        return openFull(joined(base_, *norm), KEY_READ, h) == ERROR_SUCCESS;
    }

    bool deleteKey(std::string_view path) override
    {
        auto norm = normalizeKeyPath(path);
        if (!norm)
            return false;
        const std::string full = joined(base_, *norm);
        if (full.empty())
            return false;   // never the whole of HKEY_LOCAL_MACHINE
        const LONG tree = ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, full.c_str());
        if (tree != ERROR_SUCCESS && tree != ERROR_FILE_NOT_FOUND)
            return false;
        const LONG rc = ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), kView, 0);
        // True when the key is gone at the end: deleted here, or deleted by the tree call. Both
        // calls reporting not found means the key never existed, which gives false.
        return rc == ERROR_SUCCESS || (rc == ERROR_FILE_NOT_FOUND && tree == ERROR_SUCCESS);
    }

private:
    std::string base_;
};

} // namespace

std::unique_ptr<Registry> openWindowsRegistry(std::string_view base)
{
    // An invalid base gives nullptr instead of a registry.
    auto norm = normalizeKeyPath(base);
    if (!norm)
        return nullptr;
    return std::make_unique<WinRegistry>(*norm);
}

// There is no SQLite on Windows: the store is the registry itself.
Store openSqliteStore(const std::string& file, StoreAccess, StoreDurability)
{
    Store store;
    store.file = file;
    // Failed whatever the arguments, so callers take another store.
    store.state = StoreState::Failed;
    return store;
}

std::string defaultRegistryFile()
{
    return "HKEY_LOCAL_MACHINE";
}

// The registry writes as it writes: there is no durability to choose.
Store openDefaultStore(StoreDurability)
{
    Store store;
    store.file = defaultRegistryFile();
    KeyHandle software;
    const LONG rc = openFull("SOFTWARE", KEY_READ, software);
    if (rc != ERROR_SUCCESS) {
        store.state = StoreState::Failed;
        return store;
    }
    KeyHandle writable;
    // SOFTWARE being readable makes the store usable; asking for KEY_CREATE_SUB_KEY decides Ready
    // or ReadOnly, so a process without write rights still reads.
    store.state = openFull("SOFTWARE", KEY_CREATE_SUB_KEY, writable) == ERROR_SUCCESS ? StoreState::Ready
                                                                                      : StoreState::ReadOnly;
    store.registry = std::make_unique<WinRegistry>("");
    return store;
}

} // namespace tavrix::platform
