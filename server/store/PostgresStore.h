// The store in a PostgreSQL database, which several server processes may
// share. One connection, used under the store's lock; statements are
// prepared once and take their values as parameters. A commit returns once
// PostgreSQL has made it durable (synchronous_commit as the server sets it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/store/Store.h"

struct pg_conn;
struct pg_result;

namespace mivo::server {

class PostgresStore final : public Store {
  public:
    static std::unique_ptr<Store> open(const std::string& uri, Logger& log, std::string& error);
    ~PostgresStore() override;

    bool seeded() override;
    bool markSeeded() override;
    std::optional<AccountRow> account(int32_t uid) override;
    bool accountExists(int32_t uid) override;
    bool insertAccount(const AccountRow& row) override;
    bool updateAccount(const AccountRow& row) override;
    std::vector<AccountRow> bots() override;
    std::vector<int32_t> friendsOf(int32_t uid) override;
    bool addFriendship(int32_t a, int32_t b) override;
    std::vector<CardCount> cardsOf(int32_t uid) override;
    bool addCard(int32_t uid, int32_t card) override;
    bool addFollow(int32_t follower, int32_t followee) override;
    bool isFollowing(int32_t follower, int32_t followee) override;
    int32_t nextRoomId() override;
    bool recordFight(const FightRecord& fight) override;
    std::string integrityCheck() override;

  private:
    class Result;

    PostgresStore(pg_conn* db, Logger& log) : db_(db), log_(log) {}
    bool beginTransaction() override;
    bool commitTransaction() override;
    void rollbackTransaction() override;

    bool exec(const char* sql, const char* what);
    /// False when the connection cannot be used; connects again when it was
    /// lost outside a transaction.
    bool usable();
    bool prepareAll();
    /// Run prepared statement `id` with text parameters; the result, which
    /// failed() when the database refused (logged with `what`).
    Result run(int id, const std::vector<std::string>& params, const char* what);

    pg_conn* db_;
    Logger& log_;
    bool inTransaction_ = false;
    bool lostInTransaction_ = false;
};

}  // namespace mivo::server
