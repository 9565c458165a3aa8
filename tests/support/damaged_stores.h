// Settings-store files broken in the ways a store breaks: for the tests of
// every program that opens the store.
#pragma once

#include "platform/registry.h"
#include "temp_dir.h"

#include <sqlite3.h>

#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace tavrix::test {

struct DamagedStore {
    std::string label;
    std::filesystem::path file;
};

// An SQLite file with the tables given as SQL, or false.
inline bool writeSqliteFile(const std::filesystem::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && ok;
}

// Makes one file per kind of damage in `folder`.
inline std::vector<DamagedStore> makeDamagedStores(const std::filesystem::path& folder)
{
    std::vector<DamagedStore> stores;
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 37 + 11) & 0xFF);
    stores.push_back({"garbage bytes", folder / "garbage.sqlite3"});
    writeFile(stores.back().file, garbage);

    // A good store with some values, cut in half.
    stores.push_back({"truncated store", folder / "truncated.sqlite3"});
    {
        auto registry = platform::openSqliteRegistry(stores.back().file.string());
        auto key = registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", platform::Registry::Open::Create);
        for (int i = 1; i <= 40; ++i)
            key->writeText("COM" + std::to_string(i), "/dev/serial/by-id/" + std::string(100, 'u') + std::to_string(i));
    }
    std::filesystem::resize_file(stores.back().file, std::filesystem::file_size(stores.back().file) / 2);

    stores.push_back({"tables of another program", folder / "foreign.sqlite3"});
    writeSqliteFile(stores.back().file, "CREATE TABLE settings(name TEXT, value TEXT);"
                                        "INSERT INTO settings VALUES('COM3', '/dev/ttyUSB0');");
    stores.push_back({"keys without vals", folder / "half.sqlite3"});
    writeSqliteFile(stores.back().file, "CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT, parent TEXT);");
    stores.push_back({"columns of another layout", folder / "columns.sqlite3"});
    writeSqliteFile(stores.back().file, "CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT, parent TEXT);"
                                        "CREATE TABLE vals(key INTEGER, name TEXT, value);");
    return stores;
}

// Store paths that name no file at all: SQLite would open a folder or a
// device without complaint, or block on a FIFO. Kept apart from the damaged
// files, whose bytes the tests compare before and after.
inline std::vector<DamagedStore> makeNonFileStores(const std::filesystem::path& folder)
{
    std::vector<DamagedStore> stores;
    stores.push_back({"a folder", folder / "folder.sqlite3"});
    std::filesystem::create_directories(stores.back().file);
    stores.push_back({"a link to /dev/null", folder / "null.sqlite3"});
    std::filesystem::create_symlink("/dev/null", stores.back().file);
    stores.push_back({"a character device", "/dev/zero"});
    stores.push_back({"a FIFO", folder / "fifo.sqlite3"});
    ::mkfifo(stores.back().file.c_str(), 0600);
    return stores;
}

} // namespace tavrix::test
