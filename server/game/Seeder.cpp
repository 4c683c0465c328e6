/*
 * Builds a plan in memory from the seed option, then writes it together with the simulated players
 * in one transaction. The seed file is parsed to its end before the transaction opens, so a
 * malformed line stops the work before the first write. The writes share one flag: after a failure
 * the later store calls are skipped and the commit is not reached. Accounts go in before the
 * friendships and keys that refer to them, and the seeded mark is set in the same transaction,
 * which makes later starts return at once.
 */
#include "server/game/Seeder.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/core/Utf8.h"
#include "server/game/DeviceKeys.h"
#include "server/game/Names.h"
#include "server/game/Progression.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

// A uid may turn up in more than one list, or only in a group or a key; ensureAccount() settles
// this when the plan is written.
struct SeedPlan {
    std::vector<std::pair<int32_t, std::string>> accounts;
    std::vector<std::vector<int32_t>> friendGroups;
    std::vector<std::pair<int32_t, std::string>> keys;  // uid, stored key
};

// Takes the wide type so that the range is checked before the value is narrowed: 4294967297 cast
// to int32_t first would pass as uid 1. The upper bound keeps seed files out of the simulated
// players' uids.
bool validPlayerUid(long long uid) {
    return uid >= 1 && uid <= kLastPlayerUid;
}

// One group of six, which the pairing in seedNewDatabase() turns into 15 friendships.
void planDefault(SeedPlan& plan) {
    std::vector<int32_t> group;
    for (int32_t uid = 1; uid <= 6; ++uid) {
        plan.accounts.emplace_back(uid, generatedName(uid));
        group.push_back(uid);
    }
    plan.friendGroups.push_back(group);
}

// Reads one statement a line, chosen by its first word. The first bad line ends the parse with its
// path and number in `error`; the plan may then be half filled, and the caller drops it.
bool planFromFile(const std::string& path, SeedPlan& plan, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read seed file " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the file.
        ++number;
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') {
            continue;
        }
        const std::string where = path + ":" + std::to_string(number);
        if (keyword == "account") {
            long long uid = 0;
            if (!(words >> uid) || !validPlayerUid(uid)) {
                error = where + ": account needs a uid from 1 to " + std::to_string(kLastPlayerUid);
                return false;
            }
            std::string name;
            // Takes the rest of the line, so a name may hold spaces: "account 7 Red Panda" gives
            // "Red Panda". With nothing after the uid the name stays empty and a generated one is
            // used below.
            std::getline(words >> std::ws, name);
            // Names go to clients as they are: refused here, with the line,
            // rather than sent raw by one store and refused without a line
            // by the other.
            if (name.find('\0') != std::string::npos) {
                error = where + ": the name holds a NUL byte";
                return false;
            }
            if (!isValidUtf8(name)) {
                error = where + ": the name is not valid UTF-8";
                return false;
            }
            plan.accounts.emplace_back(
                static_cast<int32_t>(uid),
                name.empty() ? generatedName(static_cast<int32_t>(uid)) : name);
        } else if (keyword == "friends") {
            std::vector<int32_t> group;
            long long uid = 0;
            while (words >> uid) {
                if (!validPlayerUid(uid)) {
                    error = where + ": bad uid " + std::to_string(uid);
                    return false;
                }
                group.push_back(static_cast<int32_t>(uid));
            }
            // The loop also stops at a word that is not a number; then the end of the line has not
            // been reached, so "friends 1 2 x" is refused rather than read as two uids.
            if (!words.eof() || group.size() < 2) {
                error = where + ": friends needs two or more uids";
                return false;
            }
            plan.friendGroups.push_back(std::move(group));
        } else if (keyword == "key") {
            long long uid = 0;
            std::string text;
            std::string extra;
            std::string key;
            // The order matters: the text must be read before it is converted, and a further word
            // on the line refuses it. An empty result from the conversion means the text was no
            // valid key.
            if (!(words >> uid >> text) || !validPlayerUid(uid) || (words >> extra) ||
                (key = publicKeyFromText(text)).empty()) {
                error = where + ": key needs a uid and a 32-byte public key in hex or base64";
                return false;
            }
            plan.keys.emplace_back(static_cast<int32_t>(uid), storedKey(key));
        } else {
            error = std::string(where).append(": unknown keyword ").append(keyword);
            return false;
        }
    }
    return true;
}

// An existing account counts as success and keeps its name and level, so the first call for a uid
// decides them.
bool ensureAccount(Store& store, int32_t uid, const std::string& name, bool bot, int32_t level) {
    if (store.accountExists(uid)) {
        return true;
    }
    AccountRow row;
    row.uid = uid;
    row.name = name;
    row.level = level;
    row.nubi = bot ? 0 : kStartNubi;
    row.bot = bot;
    return store.insertAccount(row);
}

}  // namespace

bool seedNewDatabase(Store& store, const ServerOptions& options, Logger& log, std::string& error) {
    if (store.seeded()) {
        return true;
    }
    SeedPlan plan;
    // "default" and "none" are reserved words; anything else is a file path. With "none" the plan
    // stays empty, but the simulated players are still created and the store is marked.
    if (options.seed == "default") {
        planDefault(plan);
    } else if (options.seed != "none" && !planFromFile(options.seed, plan, error)) {
        return false;
    }

    Store::Transaction tx(store);
    bool ok = tx.ok();
    // The integer division stays below 30: in a pool of 100, the first gets level 1, number 50
    // gets 16 and number 99 gets 30. An empty pool never reaches the division.
    for (int i = 0; ok && i < options.botPool; ++i) {
        const int32_t uid = kFirstBotUid + i;
        // Levels spread from 1 to 30 so that every player finds someone close.
        const int32_t level = 1 + (i * 30) / options.botPool;
        ok = ensureAccount(store, uid, generatedName(uid), true, level);
    }
    // Before the groups and keys, so that a name given in the file wins over the generated one
    // those would insert.
    for (const auto& [uid, name] : plan.accounts) {
        ok = ok && ensureAccount(store, uid, name, false, 1);
    }
    // The set drops repeats across groups: "1 2 3" and "1 2 4" give five pairs, with (1, 2) held
    // once.
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const auto& group : plan.friendGroups) {
        for (int32_t uid : group) {
            ok = ok && ensureAccount(store, uid, generatedName(uid), false, 1);
        }
        for (std::size_t a = 0; a < group.size(); ++a) {
            for (std::size_t b = a + 1; b < group.size(); ++b) {
                // A uid listed twice in a group would otherwise become its own friend.
                if (group[a] != group[b]) {
                    pairs.emplace(group[a], group[b]);
                }
            }
        }
    }
    for (const auto& [a, b] : pairs) {
        ok = ok && store.addFriendship(a, b);
    }
    for (const auto& [uid, key] : plan.keys) {
        ok =
            ok && ensureAccount(store, uid, generatedName(uid), false, 1) && store.addKey(uid, key);
    }
    ok = ok && store.markSeeded() && tx.commit();
    if (!ok) {
        error = "cannot write the seed data";
        return false;
    }
    log.line(
        "new database seeded: %d simulated players, %zu accounts, %zu friendships, %zu device "
        "keys (seed %s)",
        options.botPool, plan.accounts.size(), pairs.size(), plan.keys.size(),
        options.seed.c_str());
    return true;
}

}  // namespace mivo::server
