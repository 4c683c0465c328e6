/*
 * Wraps one compiled SQLite statement so that a caller can chain binds and check for failure once,
 * at the end. The order is bind, step or run, read the columns, reset. A refused bind or failing
 * step sets failed_, and step() then does nothing until reset().
 */
#include "server/store/Statement.h"

#include <sqlite3.h>

namespace mivo::server {

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), failed_(other.failed_) {
    // Otherwise both destructors would finalize the same statement.
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        failed_ = other.failed_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        failed_ = true;
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end after this call.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        failed_ = true;
    }
    return *this;
}

bool Statement::step() {
    if (failed_) {
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        failed_ = true;
    }
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    return !failed_;
}

int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    // Must follow the text call, which may convert the value to UTF-8 and change its length.
    const int size = sqlite3_column_bytes(stmt_, column);
    return value == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(value), static_cast<std::size_t>(size));
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps bindings, so a parameter left unbound next time would reuse its old
    // value.
    sqlite3_clear_bindings(stmt_);
    failed_ = false;
}

}  // namespace mivo::server
