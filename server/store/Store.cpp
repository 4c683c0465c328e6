#include "server/store/Store.h"

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/WriteQueue.h"

namespace mivo::server {

KeyLoad Store::loadKeyAway(const std::string& publicKey, int32_t uid) {
    KeyLoad load;
    load.owner = keyOwner(publicKey);
    load.answered = load.owner >= 0;
    if (load.answered && load.owner == uid) {
        load.account = loadAccountAway(uid);
        load.answered = load.account.answered;
    }
    return load;
}

bool isPostgresUri(std::string_view spec) {
    return spec.starts_with("postgres://") || spec.starts_with("postgresql://");
}

namespace {

std::string blankPasswordParameter(std::string spec) {
    const std::size_t query = spec.find('?');
    for (std::size_t at = spec.find("password=", query);
         query != std::string::npos && at != std::string::npos;
         at = spec.find("password=", at + 1)) {
        const std::size_t value = at + 9;
        const std::size_t end = spec.find('&', value);
        spec.replace(value, (end == std::string::npos ? spec.size() : end) - value, "***");
    }
    return spec;
}

std::string blankUserPassword(const std::string& spec) {
    // postgres://user:password@host…: blank what lies between the first ':'
    // after the scheme and the last '@' before the path (a password may hold
    // an '@' of its own).
    const std::size_t authority = spec.find("://") + 3;
    const std::size_t end = spec.find_first_of("/?", authority);
    const std::size_t at = spec.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < authority) {
        return spec;
    }
    const std::size_t colon = spec.find(':', authority);
    if (colon == std::string::npos || colon > at) {
        return spec;
    }
    return spec.substr(0, colon + 1) + "***" + spec.substr(at);
}

}  // namespace

std::string printableDatabase(const std::string& spec) {
    if (!isPostgresUri(spec)) {
        return spec;
    }
    return blankPasswordParameter(blankUserPassword(spec));
}

std::unique_ptr<Store> Store::open(const std::string& spec, Logger& log, std::string& error,
                                   const DatabaseTimeouts& timeouts) {
    if (isPostgresUri(spec)) {
        return PostgresStore::open(spec, log, error, timeouts);
    }
    return SqliteStore::open(spec, log, error);
}

std::optional<StoredAccount> Store::loadAccount(int32_t uid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::optional<AccountRow> row = account(uid);
    if (!row) {
        return std::nullopt;
    }
    return StoredAccount{std::move(*row), friendsOf(uid), cardsOf(uid)};
}

uint64_t Store::lastQueuedChange() {
    DurableChanges* changes = durableChanges();
    return changes != nullptr ? changes->lastQueued() : 0;
}

uint64_t Store::durableChange() {
    DurableChanges* changes = durableChanges();
    return changes != nullptr ? changes->durableUpTo() : 0;
}

bool Store::changeFailed(uint64_t change) {
    DurableChanges* changes = durableChanges();
    return changes != nullptr && changes->failed(change);
}

std::vector<int32_t> Store::takeRefusedAccounts() {
    DurableChanges* changes = durableChanges();
    return changes != nullptr ? changes->takeRefusedAccounts() : std::vector<int32_t>{};
}

Store::Transaction::Transaction(Store& store) : store_(store), lock_(store.mutex_) {
    open_ = store_.beginTransaction();
}

Store::Transaction::~Transaction() {
    if (open_) {
        store_.rollbackTransaction();
    }
}

bool Store::Transaction::commit() {
    if (!open_) {
        return false;
    }
    if (!store_.commitTransaction()) {
        return false;  // still open: the destructor rolls back
    }
    open_ = false;
    return true;
}

}  // namespace mivo::server
