// The store's connection and what its parts share.
#pragma once

#include "history/history_store.h"

#include "sqlite_db.h"

#include <sqlite3.h>

namespace tavrix::history {

// The history's schema version (PRAGMA user_version), and the mark that
// tells a history from other SQLite files (PRAGMA application_id).
inline constexpr int kSchemaVersion = 1;
inline constexpr int kApplicationId = 0x54485831;   // "THX1"

// Marks of a row (the report's flag).
inline constexpr int kMarkOverflow = 1;
inline constexpr int kMarkNotTerminated = 2;

struct HistoryStore::Impl {
    sqlite3* db = nullptr;
    std::filesystem::path file;
    bool readOnly = false;
    ~Impl();
};

namespace detail {

// The problem of an SQLite result, in words for the user; Ok for SQLITE_OK.
Problem problemOf(int rc, const std::filesystem::path& file, const char* doing);

// The WHERE clause and its bindings for a range: "start_utc >= ?1 AND
// start_utc <= ?2 AND (?3 IS NULL OR detector = ?3)".
void bindRange(Statement& st, const Range& range);

} // namespace detail
} // namespace tavrix::history
