/*
 * Stores accounts, cards, friendships, fights, keys, codes and use counts in PostgreSQL, with
 * deadlines on its waits for the server. Reads go through read(), which picks the connection by
 * thread; writes go through write(), directly until writeBehind() starts the queue and after that
 * as changes that commitGroup() commits in groups on a connection of its own. Reads of one
 * account's row, friends or cards first wait in changesWritten() for its queued changes. A
 * statement without an answer costs its connection and sets stalled_, which makes the network
 * thread's reads fail at once until a connection answers.
 */
#include "server/store/PostgresStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <libpq-fe.h>
#include <poll.h>

#include "server/core/Logger.h"

namespace mivo::server {
namespace {

// Several servers may start at once against one database: the schema is
// made under an advisory lock so their CREATE statements do not race.
constexpr const char* kSchema = R"(
SELECT pg_advisory_xact_lock(5942200);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
    uid INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    level INTEGER NOT NULL,
    current_exp INTEGER NOT NULL,
    nubi INTEGER NOT NULL,
    is_bot INTEGER NOT NULL DEFAULT 0,
    share_day INTEGER NOT NULL DEFAULT 0,
    share_nubi_today INTEGER NOT NULL DEFAULT 0,
    created_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS accounts_bots ON accounts(uid) WHERE is_bot = 1;
CREATE TABLE IF NOT EXISTS cards(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    card INTEGER NOT NULL,
    copies INTEGER NOT NULL,
    PRIMARY KEY(uid, card));
CREATE TABLE IF NOT EXISTS friends(
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    friend_uid INTEGER NOT NULL REFERENCES accounts(uid),
    PRIMARY KEY(uid, friend_uid));
CREATE TABLE IF NOT EXISTS follows(
    follower INTEGER NOT NULL REFERENCES accounts(uid),
    followee INTEGER NOT NULL REFERENCES accounts(uid),
    created_at BIGINT NOT NULL,
    PRIMARY KEY(follower, followee));
CREATE TABLE IF NOT EXISTS fights(
    room_id INTEGER PRIMARY KEY,
    uid_a INTEGER NOT NULL,
    uid_b INTEGER NOT NULL,
    count_a INTEGER NOT NULL,
    count_b INTEGER NOT NULL,
    winner INTEGER NOT NULL,
    ending TEXT NOT NULL,
    ended_at BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS account_keys(
    public_key TEXT PRIMARY KEY,
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    created_at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS account_keys_uid ON account_keys(uid);
CREATE TABLE IF NOT EXISTS link_codes(
    code TEXT PRIMARY KEY,
    uid INTEGER NOT NULL REFERENCES accounts(uid),
    expires_at BIGINT NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS friend_codes(
    uid INTEGER PRIMARY KEY REFERENCES accounts(uid),
    code TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS use_counts(
    key TEXT PRIMARY KEY,
    uses BIGINT[] NOT NULL,
    taken BOOLEAN NOT NULL,
    until_ms BIGINT NOT NULL);
INSERT INTO meta(key, value) VALUES('next_room_id', 1000) ON CONFLICT DO NOTHING;
)";

// Columns that came after the first release, added to older databases.
std::string laterColumns() {
    // Existing rows take the defaults, so an old account starts at kNewAccountRating with no rated
    // matches. open() runs this in the same transaction as kSchema, still under its advisory lock;
    // a database that has the columns is left as it is.
    return "ALTER TABLE accounts ADD COLUMN IF NOT EXISTS rating INTEGER NOT NULL DEFAULT " +
           std::to_string(kNewAccountRating) +
           "; ALTER TABLE accounts ADD COLUMN IF NOT EXISTS rated_matches INTEGER NOT NULL "
           "DEFAULT 0;";
}

// Each value is both the index into kQueries and the number in the prepared statement's name:
// kSelectAccount is 2, so it is the third text and "mivo_q2". A new entry goes at the same place
// in both lists, before kQueryCount, which sizes the array and ends prepareAll()'s loop.
enum Query {
    kSelectSeeded,
    kMarkSeeded,
    kSelectAccount,
    kAccountExists,
    kInsertAccount,
    kUpdateAccount,
    kSelectBots,
    kSelectFriends,
    kInsertFriend,
    kSelectCards,
    kAddCard,
    kAddFollow,
    kIsFollowing,
    kNextRoomBlock,
    kLoadAccount,
    kRecordFight,
    kDeleteFriend,
    kKeyOwner,
    kAddKey,
    kDropKeys,
    kDropOldLinkCodes,
    kAddLinkCode,
    kTakeLinkCode,
    kSelectLinkCode,
    kSelectFriendCode,
    kSetFriendCode,
    kFriendCodeOwner,
    kLoadKeyAccount,
    kTakeUse,
    kLookUse,
    kDropOldUses,
    kQueryCount
};

// Parameters travel as text, so the casts give their types. Result columns are read by position:
// Result::account() takes columns 0 to 9 and storedAccount() 10 and 11, so those select lists must
// keep one order. A friendship is two rows, one each way, written and deleted as a pair by one
// statement.
constexpr const char* kQueries[kQueryCount] = {
    "SELECT value FROM meta WHERE key = 'seeded'",
    "INSERT INTO meta(key, value) VALUES('seeded', 1) ON CONFLICT(key) DO UPDATE SET value = 1",
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches FROM accounts WHERE uid = $1::integer",
    "SELECT 1 FROM accounts WHERE uid = $1::integer",
    "INSERT INTO accounts(uid, name, level, current_exp, nubi, is_bot, share_day, "
    "share_nubi_today, created_at, rating, rated_matches) VALUES($1::integer, $2, $3::integer, "
    "$4::integer, $5::integer, $6::integer, $7::integer, $8::integer, $9::bigint, $10::integer, "
    "$11::integer)",
    "UPDATE accounts SET level = $2::integer, current_exp = $3::integer, nubi = $4::integer, "
    "share_day = $5::integer, share_nubi_today = $6::integer, rating = $7::integer, "
    "rated_matches = $8::integer WHERE uid = $1::integer",
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches FROM accounts WHERE is_bot = 1 ORDER BY uid",
    "SELECT friend_uid FROM friends WHERE uid = $1::integer ORDER BY friend_uid",
    "INSERT INTO friends(uid, friend_uid) VALUES($1::integer, $2::integer), "
    "($2::integer, $1::integer) ON CONFLICT DO NOTHING",
    "SELECT card, copies FROM cards WHERE uid = $1::integer ORDER BY card",
    "INSERT INTO cards(uid, card, copies) VALUES($1::integer, $2::integer, 1) "
    "ON CONFLICT(uid, card) DO UPDATE SET copies = cards.copies + 1",
    "INSERT INTO follows(follower, followee, created_at) "
    "VALUES($1::integer, $2::integer, $3::bigint) ON CONFLICT DO NOTHING",
    "SELECT 1 FROM follows WHERE follower = $1::integer AND followee = $2::integer",
    // The block of 100 ids after the counter (the counter starts over at
    // 1000 before it would pass 2 000 000 000).
    "UPDATE meta SET value = CASE WHEN value > 2000000000 - 100 THEN 1100 ELSE value + 100 END "
    "WHERE key = 'next_room_id' RETURNING value",
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches, (SELECT coalesce(string_agg(friend_uid::text, ',' ORDER BY friend_uid), '') "
    "FROM friends WHERE uid = $1::integer), "
    "(SELECT coalesce(string_agg(card::text || ':' || copies::text, ',' ORDER BY card), '') "
    "FROM cards WHERE uid = $1::integer) "
    "FROM accounts WHERE uid = $1::integer",
    "INSERT INTO fights(room_id, uid_a, uid_b, count_a, count_b, winner, ending, ended_at) "
    "VALUES($1::integer, $2::integer, $3::integer, $4::integer, $5::integer, $6::integer, $7, "
    "$8::bigint) ON CONFLICT(room_id) DO UPDATE SET uid_a = EXCLUDED.uid_a, "
    "uid_b = EXCLUDED.uid_b, count_a = EXCLUDED.count_a, count_b = EXCLUDED.count_b, "
    "winner = EXCLUDED.winner, ending = EXCLUDED.ending, ended_at = EXCLUDED.ended_at",
    "DELETE FROM friends WHERE (uid = $1::integer AND friend_uid = $2::integer) "
    "OR (uid = $2::integer AND friend_uid = $1::integer)",
    "SELECT uid FROM account_keys WHERE public_key = $1",
    "INSERT INTO account_keys(public_key, uid, created_at) VALUES($1, $2::integer, $3::bigint) "
    "ON CONFLICT(public_key) DO UPDATE SET uid = EXCLUDED.uid, created_at = EXCLUDED.created_at",
    "DELETE FROM account_keys WHERE uid = $1::integer AND public_key <> $2",
    "DELETE FROM link_codes WHERE expires_at < $1::bigint",
    "INSERT INTO link_codes(code, uid, expires_at, used) VALUES($1, $2::integer, $3::bigint, 0)",
    "UPDATE link_codes SET used = 1 WHERE code = $1 AND used = 0 AND expires_at > $2::bigint "
    "RETURNING uid",
    "SELECT used FROM link_codes WHERE code = $1",
    "SELECT code FROM friend_codes WHERE uid = $1::integer",
    "INSERT INTO friend_codes(uid, code) VALUES($1::integer, $2) "
    "ON CONFLICT(uid) DO UPDATE SET code = EXCLUDED.code",
    "SELECT uid FROM friend_codes WHERE code = $1",
    // The account a proof claims, read with its key in one round trip: no
    // row when the key is not that account's.
    "SELECT uid, name, level, current_exp, nubi, is_bot, share_day, share_nubi_today, rating, "
    "rated_matches, (SELECT coalesce(string_agg(friend_uid::text, ',' ORDER BY friend_uid), '') "
    "FROM friends WHERE uid = $1::integer), "
    "(SELECT coalesce(string_agg(card::text || ':' || copies::text, ',' ORDER BY card), '') "
    "FROM cards WHERE uid = $1::integer) "
    "FROM accounts WHERE uid = $1::integer AND EXISTS (SELECT 1 FROM account_keys "
    "WHERE public_key = $2 AND uid = $1::integer)",
    // A use counted only while fewer than $2 lie within the last $3 ms: the
    // row's lock (taken by the conflict) makes the look and the count one
    // step for every process. Times are the database's, so processes on
    // machines whose clocks differ still share one window.
    "INSERT INTO use_counts AS c(key, uses, taken, until_ms) "
    "VALUES($1, ARRAY[(extract(epoch FROM now()) * 1000)::bigint], true, "
    "(extract(epoch FROM now()) * 1000)::bigint + $3::bigint) "
    "ON CONFLICT(key) DO UPDATE SET "
    "taken = (SELECT count(*) FROM unnest(c.uses) u "
    "WHERE u > (extract(epoch FROM now()) * 1000)::bigint - $3::bigint) < $2::integer, "
    "uses = ARRAY(SELECT u FROM unnest(c.uses) u "
    "WHERE u > (extract(epoch FROM now()) * 1000)::bigint - $3::bigint ORDER BY u) || "
    "CASE WHEN (SELECT count(*) FROM unnest(c.uses) u "
    "WHERE u > (extract(epoch FROM now()) * 1000)::bigint - $3::bigint) < $2::integer "
    "THEN ARRAY[(extract(epoch FROM now()) * 1000)::bigint] ELSE ARRAY[]::bigint[] END, "
    "until_ms = greatest(c.until_ms, (extract(epoch FROM now()) * 1000)::bigint + $3::bigint) "
    "RETURNING taken",
    "SELECT count(*) FROM use_counts c, unnest(c.uses) u WHERE c.key = $1 "
    "AND u > (extract(epoch FROM now()) * 1000)::bigint - $2::bigint",
    "DELETE FROM use_counts WHERE until_ms < (extract(epoch FROM now()) * 1000)::bigint",
};

// The server's own bound on a statement, for a database that is alive but
// slow (a lock held elsewhere): it ends the statement cleanly, where ours
// can only give up the connection.
std::string sessionSetup(double statementSeconds) {
    // The time-out is in whole milliseconds and at least 1, since 0 would switch PostgreSQL's
    // limit off: 2.5 s gives 2500, while 0.0002 s rounds to 0 and becomes 1.
    return "SET client_min_messages = warning; SET statement_timeout = " +
           std::to_string(std::max<long long>(1, std::llround(statementSeconds * 1000.0)));
}

// Prepared statements belong to one connection, so the same names serve on each; prepareAll()
// makes them, runWithin() and writeInOne() call them.
std::string queryName(int id) {
    return "mivo_q" + std::to_string(id);
}

std::string number(int64_t value) {
    return std::to_string(value);
}

// Must equal the step of 100 in kNextRoomBlock's text: nextRoomId() works back from a block's last
// id with it.
constexpr int32_t kRoomBlock = 100;

// libpq ends its messages with a newline, which would break a log line in two.
void trimNewlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
}

/// "3,5,8" -> {3, 5, 8}; "4:1,9:2" -> pairs.
std::vector<int32_t> numbers(const std::string& list) {
    // strtol leaves `end` on the separator, which is stepped over whatever it is: "3,5,8" gives 3
    // with `end` on the comma, then 5, then 8 with `end` at the end of the text. An empty text
    // gives no numbers.
    std::vector<int32_t> out;
    const char* p = list.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        out.push_back(static_cast<int32_t>(std::strtol(p, &end, 10)));
        p = *end != '\0' ? end + 1 : end;
    }
    return out;
}

// Seconds by this machine's clock, for the created_at and ended_at columns; use_counts holds the
// database's milliseconds instead.
std::string now() {
    return number(static_cast<int64_t>(std::time(nullptr)));
}

using Clock = std::chrono::steady_clock;

// The steady clock keeps a deadline in place when the wall clock is set.
Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

/// Wait until `db`'s socket is ready for `events`; false at `deadline` or
/// on a broken socket.
bool ready(PGconn* db, short events, Clock::time_point deadline) {
    // Asked for at each call, because the socket can change while libpq is connecting.
    const int fd = PQsocket(db);
    if (fd < 0) {
        return false;
    }
    while (true) {
        // Worked out again on every turn, so a wait broken off by a signal (EINTR) does not start
        // over with the full time. Less than one millisecond left counts as the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        // Also on an error or hang-up event: the libpq call that follows meets the failure and
        // reports it.
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

/// Everything sent on a non-blocking `db` leaves before `deadline`.
bool flushedBy(PGconn* db, Clock::time_point deadline) {
    // Waits for input as well as output: a server busy sending may take nothing more until its
    // answers are read, and PQconsumeInput() takes them in. False means the deadline or a lost
    // connection, which callers tell apart by PQstatus().
    while (true) {
        const int pending = PQflush(db);
        if (pending == 0) {
            return true;
        }
        if (pending < 0 || !ready(db, POLLIN | POLLOUT, deadline) || PQconsumeInput(db) == 0) {
            return false;
        }
    }
}

/// The next result on `db` once it is complete, or null (the end of the
/// statement's results, or `unanswered` set at `deadline`, or a lost
/// connection).
PGresult* nextResult(PGconn* db, Clock::time_point deadline, bool& unanswered) {
    // PQgetResult() would block without a deadline while PQisBusy() holds, so the input is
    // gathered here first.
    while (PQisBusy(db) != 0) {
        if (!ready(db, POLLIN, deadline)) {
            // A connection still up means that time ran out; a broken one is left to the caller as
            // lost.
            unanswered = PQstatus(db) == CONNECTION_OK;
            return nullptr;
        }
        if (PQconsumeInput(db) == 0) {
            return nullptr;
        }
    }
    return PQgetResult(db);
}

/// Connect to `uri` within `seconds`; null with `error` set when that fails.
PGconn* connectWithin(const std::string& uri, double seconds, std::string& error) {
    // With the last argument of PQconnectStartParams() at 1, the "dbname" value may be a whole
    // connection URI, which libpq takes apart.
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {uri.c_str(), nullptr};
    PGconn* db = PQconnectStartParams(keys, values, 1);
    if (db == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    const Clock::time_point deadline = after(seconds);
    // libpq wants the first wait to be for writing, before PQconnectPoll() has been called at all.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(db) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        if (!ready(db, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            char text[64];
            // ensureConnected() knows a silent server by this text's first words, "no answer", so
            // the two must change together.
            std::snprintf(text, sizeof text, "no answer within %g s", seconds);
            error = text;
            PQfinish(db);
            return nullptr;
        }
        state = PQconnectPoll(db);
    }
    if (PQstatus(db) != CONNECTION_OK) {
        // Copied before PQfinish(), which frees the message with the connection; a failed attempt
        // needs PQfinish() too.
        error = PQerrorMessage(db);
        trimNewlines(error);
        PQfinish(db);
        return nullptr;
    }
    return db;
}

}  // namespace

/// Owns one PGresult.
class PostgresStore::Result {
  public:
    // A null result is allowed and counts as failed, since PQresultStatus() gives
    // PGRES_FATAL_ERROR for it; runWithin() returns one when it got no answer. PQclear() takes
    // null as well, so a moved-from Result can be destroyed.
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    bool failed() const {
        const ExecStatusType status = PQresultStatus(result_);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    }
    // Zero on failure, so a caller that looks only at rows() sees a failed read as nothing found;
    // one that must tell the two apart asks failed() first.
    int rows() const { return failed() ? 0 : PQntuples(result_); }
    /// Rows a statement that writes changed.
    int changedRows() const {
        // PQcmdTuples() gives the count as text, empty for a command without one, which reads as
        // 0.
        return failed() ? 0 : static_cast<int>(std::strtol(PQcmdTuples(result_), nullptr, 10));
    }
    // `row` must be below rows(). An SQL null comes as an empty text and reads as 0.
    int64_t integer(int row, int column) const {
        return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
    }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column),
                           static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    std::string error() const {
        std::string message = result_ != nullptr ? PQresultErrorMessage(result_) : "";
        trimNewlines(message);
        return message;
    }
    // For the queries that select uid to rated_matches in that order; columns after the tenth are
    // left to storedAccount().
    AccountRow account(int row) const {
        AccountRow a;
        a.uid = static_cast<int32_t>(integer(row, 0));
        a.name = text(row, 1);
        a.level = static_cast<int32_t>(integer(row, 2));
        a.currentExp = static_cast<int32_t>(integer(row, 3));
        a.nubi = static_cast<int32_t>(integer(row, 4));
        a.bot = integer(row, 5) != 0;
        a.shareDay = static_cast<int32_t>(integer(row, 6));
        a.shareNubiToday = static_cast<int32_t>(integer(row, 7));
        a.rating = static_cast<int32_t>(integer(row, 8));
        a.ratedMatches = static_cast<int32_t>(integer(row, 9));
        return a;
    }

  private:
    PGresult* result_;
};

// Opens only db_, which serves direct writes and the reads off the network thread; the other
// connections are made by writeBehind() or on first use. On failure `error` is set and the
// half-made store is destroyed, which closes its connection.
std::unique_ptr<Store> PostgresStore::open(const std::string& uri, Logger& log, std::string& error,
                                           const DatabaseTimeouts& timeouts) {
    std::unique_ptr<PostgresStore> store(new PostgresStore(uri, log, timeouts));
    std::string why;
    store->db_ = connectWithin(uri, timeouts.connectSeconds, why);
    if (store->db_ == nullptr) {
        error = "cannot connect to database " + printableDatabase(uri) + ": " + why;
        return nullptr;
    }
    const double seconds = timeouts.statementSeconds;
    PGconn*& db = store->db_;
    // Lets a send return with bytes still unsent, so that flushedBy() can bound the wait for them.
    PQsetnonblocking(db, 1);
    // Notices (such as "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(
        db, [](void*, const char*) {}, nullptr);
    // The advisory lock lasts as long as its transaction, so BEGIN and COMMIT stand around both
    // the schema and the added columns. The statements are prepared last, since the server checks
    // them against the tables they name.
    if (!store->execWithin(db, sessionSetup(seconds).c_str(), "setting up the session", seconds) ||
        !store->execWithin(db, "BEGIN", "creating the schema", seconds) ||
        !store->execWithin(db, kSchema, "creating the schema", seconds) ||
        !store->execWithin(db, laterColumns().c_str(), "adding columns", seconds) ||
        !store->execWithin(db, "COMMIT", "creating the schema", seconds) ||
        !store->prepareAll(db, seconds)) {
        // `db` refers to db_ itself, which giveUp() sets to null when a step had no answer.
        error = "cannot prepare database " + printableDatabase(uri) + ": " +
                (db != nullptr ? PQerrorMessage(db) : "no answer in time");
        trimNewlines(error);
        return nullptr;
    }
    return store;
}

PostgresStore::~PostgresStore() {
    // The queue's commits run on writerDb_, so they must be over before that connection is closed.
    // PQfinish() takes null, for connections never made or given up.
    queue_.stop();  // after it has written what was queued
    PQfinish(writerDb_);
    PQfinish(networkDb_);
    PQfinish(loginDb_);
    PQfinish(db_);
}

// A late answer on this connection would be taken for the next statement's, so it is closed rather
// than kept. `db` refers to the store's own pointer: null there makes the next ensureConnected()
// connect anew, and stalled_ makes read() refuse the network thread at once until answered()
// clears it.
void PostgresStore::giveUp(PGconn*& db, const char* what, double seconds) {
    log_.line("database did not answer within %g s while %s: connection given up", seconds, what);
    PQfinish(db);
    db = nullptr;
    stalled_.store(true, std::memory_order_release);
}

void PostgresStore::answered() {
    // The exchange lets only the call that finds the flag set write the line, when several
    // connections get answers at once.
    if (stalled_.exchange(false, std::memory_order_acq_rel)) {
        log_.line("database answers again");
    }
}

// Runs one prepared statement, or for a negative `query` the text `sql`, within one deadline that
// covers the sending and all its results. A failed Result means that the statement was refused,
// the connection was down or no answer came; in the last case `db` is null afterwards. Connecting
// again is left to the callers.
PostgresStore::Result PostgresStore::runWithin(PGconn*& db, int query, const char* sql,
                                               const std::vector<std::string>& params,
                                               const char* what, double seconds) {
    if (db == nullptr || PQstatus(db) != CONNECTION_OK) {
        return Result(nullptr);
    }
    const Clock::time_point deadline = after(seconds);
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers borrow from `params`, which must stay unchanged until the send call below has
    // copied the values.
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    const int sent = query >= 0 ? PQsendQueryPrepared(db, queryName(query).c_str(),
                                                      static_cast<int>(values.size()),
                                                      values.data(), nullptr, nullptr, 0)
                                : PQsendQuery(db, sql);
    if (sent != 1) {
        log_.line("database error while %s: %s", what, PQerrorMessage(db));
        return Result(nullptr);
    }
    bool unanswered = false;
    if (!flushedBy(db, deadline)) {
        unanswered = PQstatus(db) == CONNECTION_OK;
    }
    // Several statements in one text give several results: the first
    // refusal is the one that tells.
    PGresult* kept = nullptr;
    // Reads on to the closing null even after a refusal: libpq accepts no new statement on the
    // connection while results are left.
    while (!unanswered) {
        PGresult* next = nextResult(db, deadline, unanswered);
        if (next == nullptr) {
            break;
        }
        // A success is replaced by whatever comes next, but a refusal stays and later results are
        // dropped: success, refusal, success keeps the refusal.
        const ExecStatusType status = PQresultStatus(kept);
        if (kept != nullptr && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(next);
        } else {
            PQclear(kept);
            kept = next;
        }
    }
    if (unanswered) {
        PQclear(kept);
        giveUp(db, what, seconds);
        return Result(nullptr);
    }
    Result result(kept);
    if (result.failed()) {
        // With no result at all the connection was lost, and the message is the connection's own.
        log_.line("database error while %s: %s", what,
                  kept != nullptr ? result.error().c_str() : PQerrorMessage(db));
    } else {
        answered();
    }
    return result;
}

// -1 stands for no prepared statement, so `sql` is sent as it is and may hold several statements,
// as kSchema does.
bool PostgresStore::execWithin(PGconn*& db, const char* sql, const char* what, double seconds) {
    return !runWithin(db, -1, sql, {}, what, seconds).failed();
}

// Needed once on each new connection. The statements are sent one at a time, each with `seconds`
// of its own, and the first failure ends the loop; the caller must then drop the connection, which
// lacks the remaining names.
bool PostgresStore::prepareAll(PGconn*& db, double seconds) {
    for (int id = 0; id < kQueryCount; ++id) {
        if (db == nullptr ||
            PQsendPrepare(db, queryName(id).c_str(), kQueries[id], 0, nullptr) != 1) {
            log_.line("database error preparing a statement: %s",
                      db != nullptr ? PQerrorMessage(db) : "no connection");
            return false;
        }
        const Clock::time_point deadline = after(seconds);
        // A failed flush means silence only while the connection is up; a lost one goes on to the
        // loop, to be reported as an error.
        bool unanswered = !flushedBy(db, deadline) && PQstatus(db) == CONNECTION_OK;
        PGresult* last = nullptr;
        while (!unanswered) {
            PGresult* next = nextResult(db, deadline, unanswered);
            if (next == nullptr) {
                break;
            }
            PQclear(last);
            last = next;
        }
        Result result(last);
        if (unanswered) {
            giveUp(db, "preparing the statements", seconds);
            return false;
        }
        if (result.failed()) {
            log_.line("database error preparing a statement: %s", result.error().c_str());
            return false;
        }
    }
    return true;
}

// Makes `db` usable: connected, non-blocking, its session set up and its statements prepared.
// PQstatus() asks nothing of the server, so a connection the server has dropped can still look
// whole here and fail at the next statement. Null is left in `db` when any step fails.
bool PostgresStore::ensureConnected(PGconn*& db, double seconds) {
    if (db != nullptr && PQstatus(db) == CONNECTION_OK) {
        return true;
    }
    // Null covers both a first connection and one given up, which giveUp() has logged; only a
    // connection that broke is reported as made again.
    const bool again = db != nullptr;
    PQfinish(db);
    db = nullptr;
    std::string error;
    PGconn* made = connectWithin(uri_, seconds, error);
    if (made == nullptr) {
        log_.line("cannot connect to the database: %s", error.c_str());
        // Only silence counts as a stall. A server that refuses the connection has answered, so
        // the next call simply tries again.
        if (error.starts_with("no answer")) {
            stalled_.store(true, std::memory_order_release);
        }
        return false;
    }
    db = made;
    PQsetnonblocking(db, 1);
    PQsetNoticeProcessor(
        db, [](void*, const char*) {}, nullptr);
    // Within the caller's bound too (the network thread's is short).
    const double setup = std::min(seconds, timeouts_.statementSeconds);
    if (!execWithin(db, sessionSetup(timeouts_.statementSeconds).c_str(), "setting up the session",
                    setup) ||
        !prepareAll(db, setup)) {
        // Half prepared, it would pass for connected at the next call; null makes that call start
        // afresh.
        PQfinish(db);
        db = nullptr;
        return false;
    }
    if (again) {
        log_.line("database connection lost and made again");
    }
    return true;
}

// Runs a prepared statement on the calling thread's connection; write() and writeNow() send their
// direct writes through it too. The queue's owning thread uses networkDb_ without a lock, so a
// slow read elsewhere does not hold it; other threads share db_ and take turns on readMutex_.
PostgresStore::Result PostgresStore::read(int query, const std::vector<std::string>& params,
                                          const char* what) {
    if (queue_.isOwner()) {
        // The network thread serves everybody: a read it cannot have soon
        // fails rather than holds them all.
        if (stalled_.load(std::memory_order_acquire)) {
            return Result(nullptr);
        }
        // At most kOwnerReadSeconds, or less when the statement time-out is shorter; the same
        // value bounds each step of a reconnect.
        const double seconds = std::min(kOwnerReadSeconds, timeouts_.statementSeconds);
        if (!ensureConnected(networkDb_, seconds)) {
            return Result(nullptr);
        }
        return runWithin(networkDb_, query, nullptr, params, what, seconds);
    }
    std::lock_guard<std::recursive_mutex> lock(readMutex_);
    if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) {
        // Never in the middle of a transaction, whose earlier statements
        // are gone with the connection.
        if (inTransaction_) {
            // Say BEGIN and an account's insert went out and then the connection broke: on a new
            // connection the cards that follow would be written with no transaction around them.
            // The mark makes later statements on db_ and the commit fail until
            // rollbackTransaction() clears it.
            lostInTransaction_ = true;
            return Result(nullptr);
        }
        if (!ensureConnected(db_, timeouts_.connectSeconds)) {
            return Result(nullptr);
        }
    }
    if (lostInTransaction_) {
        return Result(nullptr);
    }
    return runWithin(db_, query, nullptr, params, what, timeouts_.statementSeconds);
}

// Waits until the queued changes that name `uid` are in the database, since a read on another
// connection would miss them: with level 5 queued over a stored 4, it would still give 4. False
// means that they were not written in time, and the caller gives up its read. Before writeBehind()
// there is no queue to wait for.
bool PostgresStore::changesWritten(int32_t uid) {
    if (!queue_.running()) {
        return true;
    }
    // The network thread waits as long as it would for the read itself,
    // and not at all while the database does not answer.
    if (queue_.isOwner() && stalled()) {
        return false;
    }
    const Clock::time_point deadline =
        after(queue_.isOwner() ? std::min(kOwnerReadSeconds, timeouts_.statementSeconds)
                               : timeouts_.statementSeconds);
    return queue_.awaitChangesOf(uid, deadline);
}

// `uids` are the accounts whose reads must wait for this change. Before writeBehind() the
// statement runs at once through read(); afterwards it is queued, or put into batch_ while a
// transaction is open.
bool PostgresStore::write(int query, std::vector<std::string> params, std::vector<int32_t> uids,
                          const char* what) {
    uint64_t number = 0;
    {
        // Covers the test and the adding together, so that writeBehind(), which takes the same
        // lock, starts the queue wholly before or after this write.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!queue_.running()) {
            return !read(query, params, what).failed();
        }
        Write w{query, std::move(params)};
        number = queue_.add(std::move(w), std::move(uids), inTransaction_ ? &batch_ : nullptr);
    }
    if (number == 0) {
        return true;  // part of the open transaction
    }
    // Outside the lock: the owning thread may go on using the store.
    return queue_.awaitUnlessOwner(number);
}

// Starts the queue; a second call does nothing. Without a writer connection the queue stays off
// and write() goes on as before. A failure to make networkDb_ is passed over, because read() tries
// again.
void PostgresStore::writeBehind(const std::function<void()>& onDurable) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (queue_.running()) {
        return;
    }
    if (!ensureConnected(writerDb_, timeouts_.connectSeconds)) {
        log_.line("database: no writer connection, changes are written at once");
        return;
    }
    // Made here with the full connect time-out; made again later within
    // the network thread's bound.
    ensureConnected(networkDb_, timeouts_.connectSeconds);
    queue_.start([this](const std::vector<Change>& group) { return commitGroup(group); },
                 onDurable);
}

// Writes a group of changes and returns the numbers of those not written; empty means that all
// were. The group goes as one transaction first. If that is refused, each change gets its own:
// with 7, 8 and 9 queued and 8 breaking a constraint, 7 and 9 are committed and {8} is returned.
std::vector<uint64_t> PostgresStore::commitGroup(const std::vector<Change>& changes) {
    std::vector<uint64_t> refused;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The database restarted, say: once more on a new connection. One
        // that does not answer at all is not asked twice.
        if (!ensureConnected(writerDb_, timeouts_.connectSeconds)) {
            // Tells a silent server from one that refused the connection; only the refusal gets
            // the second round.
            if (stalled()) {
                break;
            }
            continue;
        }
        const GroupOutcome all = writeInOne(changes.data(), changes.size());
        if (all == GroupOutcome::Written) {
            return refused;
        }
        if (all == GroupOutcome::Unanswered) {
            break;
        }
        if (all == GroupOutcome::Lost) {
            continue;
        }
        // Something in the group was refused: find what, one change at a time.
        bool lost = false;
        for (const Change& c : changes) {
            // A change is still one transaction here, so its own writes go in together or not at
            // all.
            const GroupOutcome one = writeInOne(&c, 1);
            if (one == GroupOutcome::Lost || one == GroupOutcome::Unanswered) {
                lost = true;
                break;
            }
            if (one == GroupOutcome::Refused) {
                refused.push_back(c.number);
            }
        }
        if (!lost) {
            return refused;
        }
        refused.clear();
    }
    log_.line("database: %zu changes could not be written: %s", changes.size(),
              writerDb_ != nullptr ? PQerrorMessage(writerDb_) : "no answer in time");
    refused.clear();
    // Both rounds are used up, or no answer came: each number goes back, so that no change of the
    // group is taken for written.
    for (const Change& c : changes) {
        refused.push_back(c.number);
    }
    return refused;
}

// Refused means that the database answered and turned the transaction down; Lost that the
// connection failed, so commitGroup() may try on a new one; Unanswered that the deadline passed
// and the connection was given up.
PostgresStore::GroupOutcome PostgresStore::writeInOne(const Change* changes, std::size_t count) {
    // One round trip for the whole group: every statement is sent before the
    // first result is read (libpq's pipeline mode), between BEGIN and COMMIT.
    // A refused statement aborts the rest, and with them the transaction.
    if (writerDb_ == nullptr || PQenterPipelineMode(writerDb_) != 1) {
        return GroupOutcome::Lost;
    }
    const Clock::time_point deadline = after(timeouts_.statementSeconds);
    // PQsendQueryParams() even without parameters, because pipeline mode does not allow
    // PQsendQuery().
    bool ok = PQsendQueryParams(writerDb_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    for (std::size_t k = 0; ok && k < count; ++k) {
        for (const Write& w : changes[k].writes) {
            std::vector<const char*> values;
            values.reserve(w.params.size());
            for (const std::string& p : w.params) {
                values.push_back(p.c_str());
            }
            ok = ok && PQsendQueryPrepared(writerDb_, queryName(w.query).c_str(),
                                           static_cast<int>(values.size()), values.data(), nullptr,
                                           nullptr, 0) == 1;
        }
    }
    ok =
        ok && PQsendQueryParams(writerDb_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    // Marks the end of the group: after an error the server skips everything up to this point, and
    // its answer to the mark ends the loop below.
    if (PQpipelineSync(writerDb_) != 1) {
        ok = false;
    }
    bool unanswered = false;
    if (ok && !flushedBy(writerDb_, deadline)) {
        unanswered = PQstatus(writerDb_) == CONNECTION_OK;
    }
    bool refused = false;
    bool synced = false;
    std::string firstError;
    // Every query's results end with a null; the sync point ends the lot.
    while (ok && !unanswered && !synced && PQstatus(writerDb_) == CONNECTION_OK) {
        PGresult* r = nextResult(writerDb_, deadline, unanswered);
        // For one change with one write the order is BEGIN's result, null, the write's, null,
        // COMMIT's, null, then the sync. A null thus only separates queries, and the loop's own
        // conditions end it on a loss or at the deadline.
        if (r == nullptr) {
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            synced = true;
        } else if (status == PGRES_FATAL_ERROR) {
            refused = true;
            if (firstError.empty()) {
                firstError = PQresultErrorMessage(r);
            }
        } else if (status == PGRES_PIPELINE_ABORTED) {
            // Skipped because of an earlier refusal, whose message firstError already has.
            refused = true;
        }
        PQclear(r);
    }
    if (unanswered) {
        giveUp(writerDb_, "committing a group of changes", timeouts_.statementSeconds);
        return GroupOutcome::Unanswered;
    }
    // Possible only once the results are read. The ROLLBACK below needs the ordinary mode, since
    // runWithin() sends its text with PQsendQuery().
    PQexitPipelineMode(writerDb_);
    if (!synced || !ok) {
        return GroupOutcome::Lost;
    }
    answered();
    if (refused) {
        // The transaction block outlives the pipeline in its failed state.
        execWithin(writerDb_, "ROLLBACK", "rolling back", timeouts_.statementSeconds);
    }
    // A larger group is not logged: commitGroup() sends its changes one by one next, and the bad
    // one is logged then.
    if (refused && count == 1) {
        trimNewlines(firstError);
        log_.line("database refused a change: %s", firstError.c_str());
    }
    return refused ? GroupOutcome::Refused : GroupOutcome::Written;
}

// With the queue running nothing is sent yet: write() gathers the statements in batch_ until
// commitTransaction(). Without it the transaction is a real one on db_, and a lost connection may
// be replaced only here, ahead of BEGIN.
bool PostgresStore::beginTransaction() {
    if (queue_.running()) {
        inTransaction_ = true;
        batch_ = {};
        return true;
    }
    std::lock_guard<std::recursive_mutex> lock(readMutex_);
    if (!ensureConnected(db_, timeouts_.connectSeconds) ||
        !execWithin(db_, "BEGIN", "starting a transaction", timeouts_.statementSeconds)) {
        return false;
    }
    inTransaction_ = true;
    return true;
}

// With the queue, the batch becomes one Change, which is committed as a whole; an empty batch
// succeeds at once. Without it, a failure leaves inTransaction_ set, so the caller has to call
// rollbackTransaction() before going on.
bool PostgresStore::commitTransaction() {
    if (queue_.running()) {
        inTransaction_ = false;
        Change change = std::move(batch_);
        // A moved-from Change has no promised contents, so the batch is emptied by hand for the
        // next transaction.
        batch_ = {};
        // Only the owning thread makes transactions once changes are written
        // behind (the seed goes in before), so this does not wait under the
        // lock.
        return change.writes.empty() || queue_.awaitUnlessOwner(queue_.enqueue(std::move(change)));
    }
    std::lock_guard<std::recursive_mutex> lock(readMutex_);
    if (lostInTransaction_ ||
        !execWithin(db_, "COMMIT", "committing", timeouts_.statementSeconds)) {
        return false;
    }
    inTransaction_ = false;
    return true;
}

// A queued batch was never sent, so forgetting it is enough. When the connection was lost, the
// server has ended the transaction itself and no ROLLBACK is sent. Clearing both flags lets read()
// connect again.
void PostgresStore::rollbackTransaction() {
    if (queue_.running()) {
        batch_ = {};
    } else if (!lostInTransaction_) {
        std::lock_guard<std::recursive_mutex> lock(readMutex_);
        execWithin(db_, "ROLLBACK", "rolling back", timeouts_.statementSeconds);
    }
    inTransaction_ = false;
    lostInTransaction_ = false;
}

// A failed read has no rows either and gives false.
bool PostgresStore::seeded() {
    return read(kSelectSeeded, {}, "reading the seed mark").rows() > 0;
}

// The mark belongs to no account, so no account's read waits for it; marking twice leaves the
// value at 1.
bool PostgresStore::markSeeded() {
    return write(kMarkSeeded, {}, {}, "marking the seed");
}

// Nothing is returned for an unknown uid, for a failed read and for queued changes not written in
// time; loadAccountAway() keeps the first apart from the others.
std::optional<AccountRow> PostgresStore::account(int32_t uid) {
    if (!changesWritten(uid)) {
        return std::nullopt;
    }
    const Result r = read(kSelectAccount, {number(uid)}, "reading an account");
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return r.account(0);
}

// Takes a row of kLoadAccount or kLoadKeyAccount, where column 10 lists the friends and 11 the
// cards. From "4:1,9:2" the colons become commas, numbers() gives 4, 1, 9, 2, and the loop pairs
// them: one copy of card 4, two of card 9. An account without friends or cards has empty texts and
// so empty lists.
std::optional<StoredAccount> PostgresStore::storedAccount(const Result& r) {
    if (r.rows() == 0) {
        return std::nullopt;
    }
    StoredAccount stored{r.account(0), numbers(r.text(0, 10)), {}};
    std::string cards = r.text(0, 11);
    std::replace(cards.begin(), cards.end(), ':', ',');
    const std::vector<int32_t> pairs = numbers(cards);
    // `k + 1` keeps a last number without a partner from being read as a pair.
    for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
        stored.cards.push_back({pairs[k], pairs[k + 1]});
    }
    return stored;
}

// One statement reads the account, its friends and its cards, so they are of the same moment and
// cost one round trip.
std::optional<StoredAccount> PostgresStore::loadAccount(int32_t uid) {
    if (!changesWritten(uid)) {
        return std::nullopt;
    }
    return storedAccount(read(kLoadAccount, {number(uid)}, "reading an account"));
}

// Uses loginDb_, so a slow read here holds up neither db_ nor the network thread's connection. An
// empty AccountLoad stands for no answer, while `true` with no account means that the database
// answered and has no such uid.
AccountLoad PostgresStore::loadAccountAway(int32_t uid) {
    if (!changesWritten(uid)) {
        log_.line("login read of account %d: its changes are not written yet", uid);
        return {};
    }
    if (!ensureConnected(loginDb_, timeouts_.connectSeconds)) {
        return {};
    }
    const Result r = runWithin(loginDb_, kLoadAccount, nullptr, {number(uid)},
                               "reading an account for a login", timeouts_.statementSeconds);
    if (r.failed()) {
        return {};
    }
    return {true, storedAccount(r)};
}

// When loginDb_ itself had been given up, the session setup of its new connection already gets an
// answer and clears stalled_. The SELECT is for a loginDb_ that stayed open while another
// connection fell silent; its answer clears the flag too.
void PostgresStore::probe() {
    if (stalled() && ensureConnected(loginDb_, timeouts_.connectSeconds)) {
        execWithin(loginDb_, "SELECT 1", "asking whether the database answers",
                   timeouts_.statementSeconds);
    }
}

// Answers the asks in order, one statement each, so counts[k] belongs to asks[k] and a second ask
// for the same key sees the first one's use. After a failure the rest stay Unanswered. Uses taken
// before an ask that comes out Full are not given back.
std::vector<UseCount> PostgresStore::countUsesAway(const std::vector<UseAsk>& asks) {
    std::vector<UseCount> counts(asks.size(), UseCount::Unanswered);
    if (!ensureConnected(loginDb_, timeouts_.connectSeconds)) {
        return counts;
    }
    // Keys whose every use has left its window are dropped now and then:
    // each address seen keeps a row until then.
    constexpr auto kDropEvery = std::chrono::seconds(60);
    if (Clock::now() - usesDroppedAt_ >= kDropEvery) {
        // Set before the statement runs, so a failed one is not repeated by the next call but
        // waits for the next interval.
        usesDroppedAt_ = Clock::now();
        runWithin(loginDb_, kDropOldUses, nullptr, {}, "dropping old counts",
                  timeouts_.statementSeconds);
    }
    for (std::size_t k = 0; k < asks.size(); ++k) {
        const UseAsk& ask = asks[k];
        const Result r =
            ask.take ? runWithin(loginDb_, kTakeUse, nullptr,
                                 {ask.key, number(ask.limit), number(ask.windowMs)},
                                 "counting a use", timeouts_.statementSeconds)
                     : runWithin(loginDb_, kLookUse, nullptr, {ask.key, number(ask.windowMs)},
                                 "reading a count", timeouts_.statementSeconds);
        if (r.failed() || r.rows() == 0) {
            break;  // the rest is not asked of a database that failed one
        }
        // With limit 3 and two uses inside the window, a take gives "t" and stores a third; the
        // next take gives "f" and stores nothing. A look then counts 3, which is not below 3, and
        // comes out Full without adding a use.
        const bool within =
            ask.take ? r.text(0, 0) == "t" : r.integer(0, 0) < static_cast<int64_t>(ask.limit);
        counts[k] = within ? UseCount::Within : UseCount::Full;
    }
    return counts;
}

// False also when the read failed, so it does not prove that a uid is free; the primary key has
// the last word when the account is inserted.
bool PostgresStore::accountExists(int32_t uid) {
    if (!changesWritten(uid)) {
        return false;
    }
    return read(kAccountExists, {number(uid)}, "reading an account").rows() > 0;
}

// The values follow $1 to $11 in order and are turned into text now, so `row` may change while the
// write is queued. The INSERT has no conflict clause: an existing uid makes the database refuse
// it.
bool PostgresStore::insertAccount(const AccountRow& row) {
    return write(kInsertAccount,
                 {number(row.uid), row.name, number(row.level), number(row.currentExp),
                  number(row.nubi), number(row.bot ? 1 : 0), number(row.shareDay),
                  number(row.shareNubiToday), now(), number(row.rating), number(row.ratedMatches)},
                 {row.uid}, "creating an account");
}

// Writes whole values, not differences, so a later update replaces an earlier one. Name, bot flag
// and creation time stay as inserted. A uid without a row changes nothing and is no error.
bool PostgresStore::updateAccount(const AccountRow& row) {
    return write(kUpdateAccount,
                 {number(row.uid), number(row.level), number(row.currentExp), number(row.nubi),
                  number(row.shareDay), number(row.shareNubiToday), number(row.rating),
                  number(row.ratedMatches)},
                 {row.uid}, "saving an account");
}

// Concerns many accounts, so there is no single uid to wait for, and changes still queued may not
// show. A failed read gives an empty list.
std::vector<AccountRow> PostgresStore::bots() {
    const Result r = read(kSelectBots, {}, "reading the simulated players");
    std::vector<AccountRow> rows;
    rows.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        rows.push_back(r.account(i));
    }
    return rows;
}

// Empty for an account without friends, and likewise when the read failed or queued changes were
// not written in time.
std::vector<int32_t> PostgresStore::friendsOf(int32_t uid) {
    if (!changesWritten(uid)) {
        return {};
    }
    const Result r = read(kSelectFriends, {number(uid)}, "reading friends");
    std::vector<int32_t> uids;
    uids.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        uids.push_back(static_cast<int32_t>(r.integer(i, 0)));
    }
    return uids;
}

// One statement stores both rows: 5 and 9 become (5, 9) and (9, 5). Naming both uids makes a read
// of either wait, and a friendship already there is left alone.
bool PostgresStore::addFriendship(int32_t a, int32_t b) {
    return write(kInsertFriend, {number(a), number(b)}, {a, b}, "adding a friendship");
}

// One entry for each card owned, in ascending card number, with its copies; empty on failure too.
std::vector<CardCount> PostgresStore::cardsOf(int32_t uid) {
    if (!changesWritten(uid)) {
        return {};
    }
    const Result r = read(kSelectCards, {number(uid)}, "reading cards");
    std::vector<CardCount> cards;
    cards.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        cards.push_back(
            {static_cast<int32_t>(r.integer(i, 0)), static_cast<int32_t>(r.integer(i, 1))});
    }
    return cards;
}

// Adds one copy at each call: the first stores the card with 1, a second raises it to 2. The
// database does the sum, so no count has to be read first.
bool PostgresStore::addCard(int32_t uid, int32_t card) {
    return write(kAddCard, {number(uid), number(card)}, {uid}, "adding a card");
}

// Only the follower is named, so reads of the followed account do not wait for this. A repeated
// follow keeps the first one's time.
bool PostgresStore::addFollow(int32_t follower, int32_t followee) {
    return write(kAddFollow, {number(follower), number(followee), now()}, {follower},
                 "recording a follow");
}

bool PostgresStore::isFollowing(int32_t follower, int32_t followee) {
    // No wait for queued changes: follows come from the follow API, whose
    // thread waits for its own change, and a follow not yet answered may
    // well read as not yet made.
    return read(kIsFollowing, {number(follower), number(followee)}, "reading a follow").rows() > 0;
}

// Hands out ids from a block reserved in the database, so one call in a hundred needs a round
// trip, and processes that share the database get different blocks. 0 means that no block could be
// reserved. Ids left over when the process ends are skipped.
int32_t PostgresStore::nextRoomId() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (nextRoom_ == 0 || nextRoom_ > roomBlockEnd_) {
        const Result r = read(kNextRoomBlock, {}, "advancing the room counter");
        if (r.rows() == 0) {
            return 0;
        }
        roomBlockEnd_ = static_cast<int32_t>(r.integer(0, 0));
        // With the counter at 1000 the query returns 1100: the block is 1001 to 1100, and the call
        // after 1100 was handed out reserves the next one.
        nextRoom_ = roomBlockEnd_ - kRoomBlock + 1;
    }
    return nextRoom_++;
}

// Names no accounts, so no read waits for it, and the fights table has no reference to accounts
// that could refuse it. Room ids come round again when the counter starts over; the newer fight
// then replaces the older row.
bool PostgresStore::recordFight(const FightRecord& f) {
    return write(kRecordFight,
                 {number(f.roomId), number(f.uidA), number(f.uidB), number(f.countA),
                  number(f.countB), number(f.winner), f.ending, now()},
                 {}, "recording a fight");
}

// Adds up three counts: cards without an account, friend rows without their opposite, and cards
// with fewer than one copy. A friendship stored one way only and a card with 0 copies give "2
// inconsistent rows". Changes still queued are not waited for.
std::string PostgresStore::integrityCheck() {
    // PostgreSQL keeps its files sound itself; what can go wrong here is the
    // data: rows that point at no account, or a broken friendship pair.
    std::lock_guard<std::recursive_mutex> lock(readMutex_);
    if (!ensureConnected(db_, timeouts_.connectSeconds)) {
        return "no connection to the database";
    }
    const Result r = runWithin(db_, -1,
                               "SELECT (SELECT count(*) FROM cards c WHERE NOT EXISTS "
                               "(SELECT 1 FROM accounts a WHERE a.uid = c.uid)) + "
                               "(SELECT count(*) FROM friends f WHERE NOT EXISTS "
                               "(SELECT 1 FROM friends g WHERE g.uid = f.friend_uid AND "
                               "g.friend_uid = f.uid)) + "
                               "(SELECT count(*) FROM cards WHERE copies < 1)",
                               {}, "checking the data", timeouts_.statementSeconds);
    if (r.failed()) {
        // Without an answer there is no result and so no message, hence the fallback text.
        return r.error().empty() ? std::string("the check failed") : r.error();
    }
    const int64_t broken = r.integer(0, 0);
    return broken == 0 ? "ok" : std::to_string(broken) + " inconsistent rows";
}

// The statement deletes both directions, whichever order a and b come in; a pair that is not there
// is no error.
bool PostgresStore::removeFriendship(int32_t a, int32_t b) {
    return write(kDeleteFriend, {number(a), number(b)}, {a, b}, "removing a friendship");
}

// For writes whose row count the caller needs at once. Returns that count, 0 included, or -1 for a
// failure. mutex_ is held over the wait and the statement, so write() cannot queue another change
// in between.
int PostgresStore::writeNow(int query, const std::vector<std::string>& params, int32_t uid,
                            const char* what) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A row may refer to an account whose insert is still queued; the
    // network thread waits for it as long as for a read, never while the
    // database does not answer.
    if (!changesWritten(uid)) {
        return -1;
    }
    const Result r = read(query, params, what);
    if (r.failed()) {
        return -1;
    }
    return r.changedRows();
}

// -1 is a failed read, 0 a key without an account. It does not wait for the queue, so a key whose
// addKey() is still queued reads as 0.
int32_t PostgresStore::keyOwner(const std::string& publicKey) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = read(kKeyOwner, {publicKey}, "reading a device key");
    if (r.failed()) {
        return -1;
    }
    return r.rows() > 0 ? static_cast<int32_t>(r.integer(0, 0)) : 0;
}

KeyLoad PostgresStore::loadKeyAway(const std::string& publicKey, int32_t uid) {
    // On the login reader's own connection, key and account in one round
    // trip; the owner is only told apart from `uid` as "another or none".
    KeyLoad load;
    // addKey() queues a key under its account's uid, so this wait covers the key as well as the
    // account.
    if (!changesWritten(uid)) {
        log_.line("proof read of account %d: its changes are not written yet", uid);
        return load;
    }
    if (!ensureConnected(loginDb_, timeouts_.connectSeconds)) {
        return load;
    }
    const Result r = runWithin(loginDb_, kLoadKeyAccount, nullptr, {number(uid), publicKey},
                               "reading a device key and its account", timeouts_.statementSeconds);
    if (r.failed()) {
        return load;
    }
    // Set even when no row came, so a key that does not fit differs from a silent database.
    load.answered = true;
    load.account = {true, storedAccount(r)};
    load.owner = load.account.account ? uid : 0;
    return load;
}

// A key already stored is moved to `uid` with a new time, not refused.
bool PostgresStore::addKey(int32_t uid, const std::string& publicKey) {
    // Behind, like the account it belongs to: the answer that tells of it
    // waits until both are durable, and no one else holds the key.
    return write(kAddKey, {publicKey, number(uid), now()}, {uid}, "adding a device key");
}

// `kept` is only compared, so it need not be stored; the result is the number of keys dropped, or
// -1.
int PostgresStore::dropKeysExcept(int32_t uid, const std::string& kept) {
    return writeNow(kDropKeys, {number(uid), kept}, uid, "dropping device keys");
}

// True only if the code was stored. The first statement may find nothing to drop, hence >= 0; the
// second must add exactly one row. A code that already exists breaks the primary key, which gives
// -1 and so false.
bool PostgresStore::addLinkCode(const std::string& code, int32_t uid, int64_t expiresAt) {
    // Codes a day past their end are of no use to anyone, not even to say
    // "expired".
    const int64_t dayAgo = static_cast<int64_t>(std::time(nullptr)) - 86400;
    return writeNow(kDropOldLinkCodes, {number(dayAgo)}, uid, "dropping old link codes") >= 0 &&
           writeNow(kAddLinkCode, {code, number(uid), number(expiresAt)}, uid,
                    "adding a link code") == 1;
}

// The UPDATE tests and marks the code in one step, so of two takers only one gets the row back.
// The second query finds the reason when there was none: no row is Unknown, a set mark is Used,
// and otherwise the time had passed. `uid` is written only for Taken, and a code whose end equals
// `at` has expired.
LinkTake PostgresStore::takeLinkCode(const std::string& code, int64_t at, int32_t& uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result taken = read(kTakeLinkCode, {code, number(at)}, "taking a link code");
    if (taken.failed()) {
        return LinkTake::Failed;
    }
    if (taken.rows() > 0) {
        uid = static_cast<int32_t>(taken.integer(0, 0));
        return LinkTake::Taken;
    }
    const Result state = read(kSelectLinkCode, {code}, "reading a link code");
    if (state.failed()) {
        return LinkTake::Failed;
    }
    if (state.rows() == 0) {
        return LinkTake::Unknown;
    }
    return state.integer(0, 0) != 0 ? LinkTake::Used : LinkTake::Expired;
}

// Empty when the account has no code and also when the read failed.
std::string PostgresStore::friendCodeOf(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = read(kSelectFriendCode, {number(uid)}, "reading a friend code");
    return r.rows() > 0 ? r.text(0, 0) : std::string();
}

// Inserting and replacing both change one row. A code that another account holds breaks the UNIQUE
// constraint, which gives -1 and so false.
bool PostgresStore::setFriendCode(int32_t uid, const std::string& code) {
    return writeNow(kSetFriendCode, {number(uid), code}, uid, "setting a friend code") == 1;
}

// 0 for an unknown code and for a failed read alike, where keyOwner() has -1 for the failure.
int32_t PostgresStore::friendCodeOwner(const std::string& code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Result r = read(kFriendCodeOwner, {code}, "reading a friend code");
    return r.rows() > 0 ? static_cast<int32_t>(r.integer(0, 0)) : 0;
}

}  // namespace mivo::server
