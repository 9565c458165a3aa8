// The settings store: the suite's stand-in for the Windows registry under
// HKEY_LOCAL_MACHINE.
//
// Keys are paths such as "\SOFTWARE\TAVRIX"; a leading backslash makes the
// path absolute under the root, and every path is taken from the root. Key
// and value names compare without regard to case, as in the registry. Values
// are text (REG_SZ) or 32-bit integers (REG_DWORD).
//
// On Linux the store is one SQLite file shared by all programs of the suite
// (see openDefaultStore); a Windows backend on the real registry can take
// its place behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix::platform {

enum class ValueType { Text, Dword };

const char* toRegTypeName(ValueType type); // "REG_SZ", "REG_DWORD"

enum class ReadStatus {
    Ok,
    Absent,     // no value of that name (or the key is gone)
    WrongType,  // a value of that name holds the other type
    Failed,     // the store could not be read
};

template <typename T>
struct ReadResult {
    ReadStatus status = ReadStatus::Absent;
    T value{};
    bool ok() const { return status == ReadStatus::Ok; }
};

struct ValueInfo {
    std::string name;
    ValueType type;
    std::string text;        // for Text
    std::uint32_t dword = 0; // for Dword
};

// An open key. It names a path; when the key is deleted behind its back,
// reads answer Absent and writes fail.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    virtual const std::string& path() const = 0;

    virtual ReadResult<std::string> readText(std::string_view name) = 0;
    virtual ReadResult<std::uint32_t> readDword(std::string_view name) = 0;
    // Reads whatever type the value has.
    virtual std::optional<ValueInfo> readValue(std::string_view name) = 0;
    // One write is one transaction: it lands whole or not at all.
    virtual bool writeText(std::string_view name, std::string_view value) = 0;
    virtual bool writeDword(std::string_view name, std::uint32_t value) = 0;
    virtual bool deleteValue(std::string_view name) = 0;
    // Several text values as one write: a reader sees all of them or none,
    // in the store on SQLite. Here (and on Windows, whose registry has no
    // transactions) the writes one after another, stopping at a failure.
    virtual bool writeTexts(std::span<const std::pair<std::string, std::string>> values);

    // Value names and subkey names in the order they were created; nullopt on failure.
    virtual std::optional<std::vector<ValueInfo>> values() = 0;
    virtual std::optional<std::vector<std::string>> subKeyNames() = 0;
};

class Registry {
public:
    enum class Open { Existing, Create };

    virtual ~Registry() = default;
    // Opens a key; with Open::Create it and all missing parents are made.
    // nullptr when the key does not exist (Existing) or cannot be made.
    virtual std::unique_ptr<RegistryKey> openKey(std::string_view path, Open mode) = 0;
    virtual bool keyExists(std::string_view path) = 0;
    // Deletes a key with all its subkeys and values.
    virtual bool deleteKey(std::string_view path) = 0;
};

// The canonical form of a key path: no leading, trailing or doubled
// backslashes ("" is the root). nullopt for a path that cannot name a key.
std::optional<std::string> normalizeKeyPath(std::string_view path);

// How far a commit goes before it returns.
enum class StoreDurability {
    Full,      // on the disk when it returns: the settings a user writes
    Relaxed,   // synced at checkpoints only: a power cut may take back the last
               // commits but leaves the store whole (the service's status values)
};

// How opening the store went.
enum class StoreState {
    Ready,     // reads and writes work
    ReadOnly,  // the file or its folder cannot be written: reads work, every write fails
    Absent,    // no file (or an empty one) and none was made: nothing to read
    Damaged,   // the file is no settings store, or SQLite finds it broken
    Failed,    // the file is there but could not be opened (no permission to read it, I/O error)
};

struct Store {
    StoreState state = StoreState::Absent;
    std::string file;
    std::unique_ptr<Registry> registry;   // set when Ready or ReadOnly
};

enum class StoreAccess {
    ReadWrite,   // creates the file with its folder when missing; falls back to reading
                 // when the file or its folder is write-protected
    ReadOnly,    // never writes, never creates
};

// The SQLite store in the file `file`.
// With Relaxed durability the connection checkpoints its log only when it
// writes several values at once (writeTexts), so that a service that writes
// one value often and a batch now and then syncs at the batches alone.
Store openSqliteStore(const std::string& file, StoreAccess access = StoreAccess::ReadWrite,
                      StoreDurability durability = StoreDurability::Full);

// The same, for callers that need no more than the registry: nullptr unless
// the store is Ready or ReadOnly.
std::unique_ptr<Registry> openSqliteRegistry(const std::string& file);

#ifdef _WIN32
// The real registry under HKEY_LOCAL_MACHINE. With a `base` ("SOFTWARE\Tests\x")
// every path is taken below that key, which then stands for the root.
// openDefaultStore gives the registry itself; openSqliteStore fails there.
std::unique_ptr<Registry> openWindowsRegistry(std::string_view base = {});
#endif

// The file the suite uses: $TAVRIX_REGISTRY, else
// $XDG_CONFIG_HOME/tavrix/registry.sqlite3 (~/.config when unset).
std::string defaultRegistryFile();
Store openDefaultStore(StoreDurability durability = StoreDurability::Full);

// What the programs tell the user about a damaged store before they stop:
// the file, and how to get a fresh one. One paragraph, no line breaks.
std::string damagedStoreText(const std::string& file);

} // namespace tavrix::platform
