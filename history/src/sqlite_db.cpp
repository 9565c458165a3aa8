/*
 * Wraps SQLite statements so each one is finalized with its owner. A failed prepare is stored
 * rather than reported, and step returns that stored code, so callers can bind and step without
 * checking first and still see the error. Errors from step and exec come back as extended codes
 * read from the connection.
 */
#include "sqlite_db.h"

namespace tavrix::history::detail {

Statement::Statement(sqlite3* db, const char* sql) : db_(db)
{
    prepareRc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
}

Statement::~Statement()
{
    // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
    sqlite3_finalize(st_);
}

void Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(st_, index, value);
}

void Statement::bind(int index, double value)
{
    sqlite3_bind_double(st_, index, value);
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
    sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(st_, index);
}

int Statement::step()
{
    if (prepareRc_ != SQLITE_OK)
        return prepareRc_;
    const int rc = sqlite3_step(st_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_);
}

void Statement::reset()
{
    sqlite3_reset(st_);
    // sqlite3_reset keeps the bindings; clearing them sets every parameter back to NULL before the
    // statement is reused.
    sqlite3_clear_bindings(st_);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(st_, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(st_, column);
}

std::string Statement::text(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, column));
    // A NULL column gives an empty string, so only isNull tells NULL apart from empty text.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, column))) : std::string();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(st_, column) == SQLITE_NULL;
}

int exec(sqlite3* db, const char* sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? rc : sqlite3_extended_errcode(db);
}

} // namespace tavrix::history::detail
