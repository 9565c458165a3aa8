// The settings store on SQLite: one file, shared by every program of the suite.
//
// Two tables: keys (canonical path, parent path) and vals (key id, name, type,
// data). Paths and names compare with NOCASE, as the registry compares them.
// The file runs in WAL mode so that readers never wait for a writer; each
// write (and each batch of writeTexts) is one IMMEDIATE transaction, and a
// busy timeout lets concurrent writers take turns instead of failing.
// Commits are synced (synchronous=FULL) unless the connection was opened
// with Relaxed durability: then synchronous=NORMAL, which in WAL mode syncs
// only at checkpoints and never leaves the file inconsistent.
//
// A file or folder that this process may not write is opened for reading.
// A file that SQLite finds broken, or whose tables are not these two, is
// reported as damaged and never touched: it is not taken for an empty store.
#include "platform/registry.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrix::platform {
namespace {

constexpr int kTypeSz = 1;     // REG_SZ
constexpr int kTypeDword = 4;  // REG_DWORD
constexpr int kBusyTimeoutMs = 10000;
constexpr int kCheckpointFrames = 1000;   // SQLite's default for its automatic checkpoint
constexpr int kCheckpointSlack = 4;       // how far beyond it a log without batches may grow

class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    Statement& bind(int index, std::string_view text)
    {
        if (stmt_)
            sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value)
    {
        if (stmt_)
            sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Ready to be stepped again with new values.
    void reset()
    {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    std::int64_t columnInt(int i) const { return sqlite3_column_int64(stmt_, i); }
    int columnType(int i) const { return sqlite3_column_type(stmt_, i); }
    std::string columnText(int i) const
    {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string{};
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A row of (name, type, data) as a value.
ValueInfo valueOfRow(const Statement& st)
{
    ValueInfo info;
    info.name = st.columnText(0);
    if (st.columnInt(1) == kTypeDword) {
        info.type = ValueType::Dword;
        info.dword = static_cast<std::uint32_t>(st.columnInt(2));
    } else {
        info.type = ValueType::Text;
        info.text = st.columnText(2);
    }
    return info;
}

std::string lastComponent(const std::string& path)
{
    auto pos = path.rfind('\\');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

class SqliteRegistry;

class SqliteKey final : public RegistryKey {
public:
    SqliteKey(SqliteRegistry& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    const std::string& path() const override { return path_; }

    ReadResult<std::string> readText(std::string_view name) override;
    ReadResult<std::uint32_t> readDword(std::string_view name) override;
    std::optional<ValueInfo> readValue(std::string_view name) override;
    bool writeText(std::string_view name, std::string_view value) override;
    bool writeDword(std::string_view name, std::uint32_t value) override;
    bool deleteValue(std::string_view name) override;
    bool writeTexts(std::span<const std::pair<std::string, std::string>> values) override;
    std::optional<std::vector<ValueInfo>> values() override;
    std::optional<std::vector<std::string>> subKeyNames() override;

private:
    struct Raw {
        ReadStatus status;
        ValueInfo info;
    };
    Raw read(std::string_view name);
    bool write(std::string_view name, int type, std::string_view text, std::uint32_t dword);
    template <class Each> bool upsert(Each each, bool batch);

    SqliteRegistry& owner_;
    std::string path_;
};

class SqliteRegistry final : public Registry {
public:
    SqliteRegistry(sqlite3* db, bool relaxed) : db_(db), relaxed_(relaxed)
    {
        // Relaxed: the log is checkpointed by the batches only (see
        // checkpointIfDue); the hook takes the place of SQLite's automatic
        // checkpoint, which could fall on any commit.
        if (relaxed_)
            sqlite3_wal_hook(db_, &SqliteRegistry::walCommitted, this);
    }
    ~SqliteRegistry() override { sqlite3_close_v2(db_); }

    std::unique_ptr<RegistryKey> openKey(std::string_view path, Open mode) override
    {
        auto canon = normalizeKeyPath(path);
        if (!canon)
            return nullptr;
        std::lock_guard lock(mutex_);
        if (mode == Open::Create) {
            if (!createKeyLocked(*canon))
                return nullptr;
        }
        auto stored = storedPathLocked(*canon);
        if (!stored)
            return nullptr;
        return std::make_unique<SqliteKey>(*this, *stored);
    }

    bool keyExists(std::string_view path) override
    {
        auto canon = normalizeKeyPath(path);
        if (!canon)
            return false;
        std::lock_guard lock(mutex_);
        return storedPathLocked(*canon).has_value();
    }

    bool deleteKey(std::string_view path) override
    {
        auto canon = normalizeKeyPath(path);
        if (!canon || canon->empty())
            return false;   // the root stays
        std::lock_guard lock(mutex_);
        if (!begin())
            return false;
        if (!storedPathLocked(*canon)) {
            rollback();
            return false;
        }
        const std::string prefix = *canon + "\\";
        Statement delVals(db_,
            "DELETE FROM vals WHERE key_id IN (SELECT id FROM keys WHERE path = ?1 "
            "OR substr(path, 1, length(?2)) = ?2 COLLATE NOCASE)");
        Statement delKeys(db_,
            "DELETE FROM keys WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2 COLLATE NOCASE");
        bool ok = delVals.bind(1, *canon).bind(2, prefix).step() == SQLITE_DONE
               && delKeys.bind(1, *canon).bind(2, prefix).step() == SQLITE_DONE;
        return ok ? commit() : (rollback(), false);
    }

    // --- used by SqliteKey, under mutex_ ---
    std::mutex mutex_;
    sqlite3* db_;
    bool relaxed_;
    int walFrames_ = 0;

    static int walCommitted(void* self, sqlite3* db, const char*, int frames)
    {
        static_cast<SqliteRegistry*>(self)->walFrames_ = frames;
        // Without batches (no records for a long time) the log must not grow
        // without end: then any commit checkpoints, as SQLite's own would.
        if (frames >= kCheckpointFrames * kCheckpointSlack)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // After a batch: copies the log into the file once it holds as many
    // pages as SQLite's own automatic checkpoint waits for. A passive
    // checkpoint: it never waits for readers, and what it leaves waits for
    // the next batch (or another program's commit).
    void checkpointIfDue()
    {
        if (relaxed_ && walFrames_ >= kCheckpointFrames) {
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            walFrames_ = 0;
        }
    }

    bool begin() { return exec("BEGIN IMMEDIATE"); }
    bool commit()
    {
        if (exec("COMMIT"))
            return true;
        rollback();
        return false;
    }
    void rollback() { exec("ROLLBACK"); }
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    std::optional<std::int64_t> keyIdLocked(const std::string& path)
    {
        Statement st(db_, "SELECT id FROM keys WHERE path = ?1");
        if (st.bind(1, path).step() == SQLITE_ROW)
            return st.columnInt(0);
        return std::nullopt;
    }

    std::optional<std::string> storedPathLocked(const std::string& path)
    {
        Statement st(db_, "SELECT path FROM keys WHERE path = ?1");
        if (st.bind(1, path).step() == SQLITE_ROW)
            return st.columnText(0);
        return std::nullopt;
    }

    bool createKeyLocked(const std::string& path)
    {
        if (!begin())
            return false;
        std::string prefix;
        std::size_t start = 0;
        while (start <= path.size() && !path.empty()) {
            auto end = path.find('\\', start);
            if (end == std::string::npos)
                end = path.size();
            std::string parent = prefix;
            prefix = path.substr(0, end);
            // The parent is stored as the stored path of the parent, so case
            // differences in later calls still find the same children.
            auto storedParent = storedPathLocked(parent);
            Statement one(db_, "INSERT INTO keys(path, parent) VALUES(?1, ?2) ON CONFLICT(path) DO NOTHING");
            if (one.bind(1, prefix).bind(2, storedParent.value_or(parent)).step() != SQLITE_DONE) {
                rollback();
                return false;
            }
            start = end + 1;
        }
        return commit();
    }
};

SqliteKey::Raw SqliteKey::read(std::string_view name)
{
    std::lock_guard lock(owner_.mutex_);
    Statement st(owner_.db_,
        "SELECT v.name, v.type, v.data FROM vals v JOIN keys k ON v.key_id = k.id "
        "WHERE k.path = ?1 AND v.name = ?2");
    if (!st.valid())
        return {ReadStatus::Failed, {}};
    int rc = st.bind(1, path_).bind(2, name).step();
    if (rc == SQLITE_DONE)
        return {ReadStatus::Absent, {}};
    if (rc != SQLITE_ROW)
        return {ReadStatus::Failed, {}};
    return {ReadStatus::Ok, valueOfRow(st)};
}

ReadResult<std::string> SqliteKey::readText(std::string_view name)
{
    auto raw = read(name);
    if (raw.status != ReadStatus::Ok)
        return {raw.status, {}};
    if (raw.info.type != ValueType::Text)
        return {ReadStatus::WrongType, {}};
    return {ReadStatus::Ok, raw.info.text};
}

ReadResult<std::uint32_t> SqliteKey::readDword(std::string_view name)
{
    auto raw = read(name);
    if (raw.status != ReadStatus::Ok)
        return {raw.status, 0};
    if (raw.info.type != ValueType::Dword)
        return {ReadStatus::WrongType, 0};
    return {ReadStatus::Ok, raw.info.dword};
}

std::optional<ValueInfo> SqliteKey::readValue(std::string_view name)
{
    auto raw = read(name);
    if (raw.status != ReadStatus::Ok)
        return std::nullopt;
    return raw.info;
}

// One IMMEDIATE transaction of upserts into this key: `each` binds and steps
// the statement once per value, false when a step failed (then nothing is
// written). A batch ends with the checkpoint that may be due.
template <class Each>
bool SqliteKey::upsert(Each each, bool batch)
{
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.begin())
        return false;
    auto id = owner_.keyIdLocked(path_);
    if (!id) {
        owner_.rollback();
        return false;
    }
    Statement st(owner_.db_,
        "INSERT INTO vals(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!each(st, *id)) {
        owner_.rollback();
        return false;
    }
    if (!owner_.commit())
        return false;
    if (batch)
        owner_.checkpointIfDue();
    return true;
}

bool SqliteKey::write(std::string_view name, int type, std::string_view text, std::uint32_t dword)
{
    return upsert(
        [&](Statement& st, std::int64_t id) {
            st.bind(1, id).bind(2, name).bind(3, static_cast<std::int64_t>(type));
            if (type == kTypeDword)
                st.bind(4, static_cast<std::int64_t>(dword));
            else
                st.bind(4, text);
            return st.step() == SQLITE_DONE;
        },
        false);
}

bool SqliteKey::writeTexts(std::span<const std::pair<std::string, std::string>> values)
{
    return upsert(
        [&](Statement& st, std::int64_t id) {
            for (const auto& [name, value] : values) {
                st.bind(1, id).bind(2, name).bind(3, static_cast<std::int64_t>(kTypeSz)).bind(4, value);
                if (st.step() != SQLITE_DONE)
                    return false;
                st.reset();
            }
            return true;
        },
        true);
}

bool SqliteKey::writeText(std::string_view name, std::string_view value)
{
    return write(name, kTypeSz, value, 0);
}

bool SqliteKey::writeDword(std::string_view name, std::uint32_t value)
{
    return write(name, kTypeDword, {}, value);
}

bool SqliteKey::deleteValue(std::string_view name)
{
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.begin())
        return false;
    Statement st(owner_.db_,
        "DELETE FROM vals WHERE name = ?2 AND key_id = (SELECT id FROM keys WHERE path = ?1)");
    if (st.bind(1, path_).bind(2, name).step() != SQLITE_DONE) {
        owner_.rollback();
        return false;
    }
    bool found = sqlite3_changes(owner_.db_) > 0;
    return owner_.commit() && found;
}

std::optional<std::vector<ValueInfo>> SqliteKey::values()
{
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.keyIdLocked(path_))
        return std::nullopt;
    Statement st(owner_.db_,
        "SELECT v.name, v.type, v.data FROM vals v JOIN keys k ON v.key_id = k.id "
        "WHERE k.path = ?1 ORDER BY v.rowid");
    st.bind(1, path_);
    std::vector<ValueInfo> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        out.push_back(valueOfRow(st));
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> SqliteKey::subKeyNames()
{
    std::lock_guard lock(owner_.mutex_);
    if (!owner_.keyIdLocked(path_))
        return std::nullopt;
    Statement st(owner_.db_, "SELECT path FROM keys WHERE parent = ?1 AND path <> '' ORDER BY id");
    st.bind(1, path_);
    std::vector<std::string> out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        out.push_back(lastComponent(st.columnText(0)));
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return out;
}

// Runs a statement that may meet another process's lock while the file is
// set up; the busy timeout does not cover every such case. SQLite's result.
int execWithRetry(sqlite3* db, const char* sql)
{
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < 200; ++attempt) {
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return rc;
}

// Column `column` of every row of `sql`, with the same retries; SQLite's result.
int collect(sqlite3* db, const char* sql, int column, std::vector<std::string>& rows)
{
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < 200; ++attempt) {
        rows.clear();
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
                rows.emplace_back(p ? p : "");
            }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return rc;
}

// Stand-ins for SQLite's own codes in the checks below.
constexpr int kNotOurs = SQLITE_NOTADB;   // a database, but with tables of its own
constexpr int kEmpty = SQLITE_EMPTY;      // a database without tables, opened for reading

bool isDamage(int rc)
{
    return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT;
}

// What a file or folder that this process may not write gives.
bool isWriteProtection(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM
        || primary == SQLITE_AUTH;
}

// SQLITE_OK when the tables are the store's own, kEmpty when there are none.
int checkSchema(sqlite3* db)
{
    std::vector<std::string> tables;
    if (int rc = collect(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", 0, tables))
        return rc;
    if (tables.empty())
        return kEmpty;
    std::vector<std::string> keys, vals;
    if (int rc = collect(db, "PRAGMA table_info(keys)", 1, keys))
        return rc;
    if (int rc = collect(db, "PRAGMA table_info(vals)", 1, vals))
        return rc;
    const bool ours = keys == std::vector<std::string>{"id", "path", "parent"}
                   && vals == std::vector<std::string>{"key_id", "name", "type", "data"};
    if (!ours)
        return kNotOurs;
    std::vector<std::string> verdict;
    if (int rc = collect(db, "PRAGMA quick_check", 0, verdict))
        return rc;
    return verdict == std::vector<std::string>{"ok"} ? SQLITE_OK : SQLITE_CORRUPT;
}

constexpr const char* kCreateTables =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY,"
    "  path TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  parent TEXT COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data,"
    "  UNIQUE(key_id, name));"
    "INSERT INTO keys(path, parent) VALUES('', NULL) ON CONFLICT(path) DO NOTHING;"
    "COMMIT;";

// Opens `name` and checks that it holds the store; for writing, it is put in
// WAL mode and given its tables when it has none. SQLite's result; `out` is
// set on SQLITE_OK only.
int openChecked(const std::string& name, int flags, bool writable, bool relaxed, sqlite3*& out)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // SQLite opens a write-protected file for reading without saying so.
        if (writable && sqlite3_db_readonly(db, "main") == 1)
            rc = SQLITE_READONLY;
        // Nothing is written before the file is known to be the store.
        if (rc == SQLITE_OK)
            rc = checkSchema(db);
        if (rc == kEmpty && writable)
            rc = SQLITE_OK;
        if (rc == SQLITE_OK && writable)
            rc = execWithRetry(db, "PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK && writable)
            rc = execWithRetry(db, relaxed ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
        if (rc == SQLITE_OK && writable) {
            rc = execWithRetry(db, kCreateTables);
            if (rc != SQLITE_OK)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return rc;
    }
    out = db;
    return SQLITE_OK;
}

// A "file:" URI naming `path`, for opening with URI parameters.
std::string fileUri(const std::string& path, const char* query)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    const std::string text = ec ? path : absolute.string();
    std::string uri = "file://";
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
                        || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "?" + query;
}

// Whether `file` exists and is, or links to, something other than a regular
// file: a folder, a device, a FIFO, a socket. SQLite would open a device or a
// folder as an empty or unreadable store, and wait forever on a FIFO.
bool namesNoFile(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return false;   // absent (or a dangling link): a new store is made there
    return !S_ISREG(st.st_mode);
}

} // namespace

Store openSqliteStore(const std::string& file, StoreAccess access, StoreDurability durability)
{
    Store store;
    store.file = file;
    if (namesNoFile(file)) {
        store.state = StoreState::Damaged;
        return store;
    }
    sqlite3* db = nullptr;
    const bool relaxed = durability == StoreDurability::Relaxed;
    auto finish = [&](int rc, StoreState opened) {
        if (rc == SQLITE_OK) {
            store.state = opened;
            store.registry = std::make_unique<SqliteRegistry>(db, relaxed);
        } else {
            store.state = isDamage(rc) ? StoreState::Damaged : rc == kEmpty ? StoreState::Absent : StoreState::Failed;
        }
        return std::move(store);
    };

    if (access == StoreAccess::ReadWrite) {
        std::error_code ec;
        auto folder = std::filesystem::path(file).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        const bool existed = std::filesystem::exists(file, ec);
        const int rc = openChecked(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, relaxed, db);
        // A new store is its owner's alone: the service takes its log paths from it.
        if (rc == SQLITE_OK && !existed)
            ::chmod(file.c_str(), 0600);
        if (rc == SQLITE_OK || !isWriteProtection(rc))
            return finish(rc, StoreState::Ready);
    }

    // For reading only. A store in WAL mode needs its -shm file; in a folder
    // that cannot be written, where that file cannot be made, SQLite reads the
    // file as it stands (immutable): nobody can change it there anyway.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        store.state = ec ? StoreState::Failed : StoreState::Absent;
        return store;
    }
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    int rc = openChecked(fileUri(file, "mode=ro"), flags, false, false, db);
    if (isWriteProtection(rc))
        rc = openChecked(fileUri(file, "mode=ro&immutable=1"), flags, false, false, db);
    return finish(rc, StoreState::ReadOnly);
}

std::string defaultRegistryFile()
{
    if (const char* env = std::getenv("TAVRIX_REGISTRY"); env && *env)
        return env;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".";
    return (base / "tavrix" / "registry.sqlite3").string();
}

Store openDefaultStore(StoreDurability durability)
{
    return openSqliteStore(defaultRegistryFile(), StoreAccess::ReadWrite, durability);
}

} // namespace tavrix::platform
