#pragma once
// A prepared SQLite statement with typed binding and reading. Values always
// go in through bind(); no SQL text is ever built from outside input.
// Not thread-safe: the Store serialises every use.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mivo::server {

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;

    bool valid() const { return stmt_ != nullptr; }

    /// Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);

    /// Next row: true while a row is there; false at the end or on error
    /// (see failed()).
    bool step();
    /// Run to completion; true on success.
    bool run();
    bool failed() const { return failed_; }

    int64_t integer(int column) const;
    std::string text(int column) const;

    /// Ready for the next use: clears bindings and the failure flag.
    void reset();

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

}  // namespace mivo::server
