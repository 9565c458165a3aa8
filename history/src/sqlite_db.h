// A thin hold on SQLite for the history: the connection and prepared
// statements, closed with their owners. Values go in as bound parameters only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix::history::detail {

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The result of preparing; SQLITE_OK when the statement can run.
    int prepared() const { return prepareRc_; }
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view text);
    void bindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error (extended code).
    int step();
    void reset();
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
    int prepareRc_ = SQLITE_OK;
};

// Runs SQL without results; SQLite's result.
int exec(sqlite3* db, const char* sql);

} // namespace tavrix::history::detail
