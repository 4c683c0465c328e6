/*
 * Makes a one-time link code for an existing player account and stores it in the database with its
 * expiry time. Each check ends the command with status 1 and a message on standard error: the
 * database must open, the account must exist and not be a bot, and a code must be accepted.
 */
#include "server/app/LinkCodeCommand.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/Codes.h"
#include "server/store/Store.h"

namespace mivo::server {

int makeLinkCode(const ServerOptions& options) {
    Logger log(false);
    std::string error;
    const std::string dbPath = options.resolvedDbPath();
    // An SQLite file is opened, never made: a wrong folder is said so.
    std::error_code ignored;
    // A Postgres URI is no file path, so the existence check is skipped for it.
    if (!isPostgresUri(dbPath) && !std::filesystem::exists(dbPath, ignored)) {
        std::fprintf(stderr, "mivo-server: no database at %s\n", dbPath.c_str());
        return 1;
    }
    std::unique_ptr<Store> store = Store::open(dbPath, log, error);
    if (!store) {
        std::fprintf(stderr, "mivo-server: %s\n", error.c_str());
        return 1;
    }
    const int32_t uid = options.makeLinkCodeFor;
    const std::optional<AccountRow> account = store->account(uid);
    if (!account || account->bot) {
        std::fprintf(stderr, "mivo-server: %s holds no player account %d\n",
                     printableDatabase(dbPath).c_str(), uid);
        return 1;
    }
    // Rounded to whole seconds, as the expiry is a Unix time in seconds: 90.6 gives 91.
    const auto validSeconds = std::lround(options.linkCodeTimeoutSeconds);
    const int64_t expiresAt = static_cast<int64_t>(std::time(nullptr)) + validSeconds;
    // Each try draws a fresh code, so one refused by the store is not offered again; an empty code
    // also uses up a try.
    for (int tries = 0; tries < 3; ++tries) {
        const std::string code = newCode();
        if (!code.empty() && store->addLinkCode(code, uid, expiresAt)) {
            // Standard output carries the code and nothing else, so a script can capture it; the
            // explanation goes to standard error.
            std::printf("%s\n", code.c_str());
            std::fprintf(stderr,
                         "mivo-server: link code for account %d (\"%s\"), valid %ld s, once\n", uid,
                         account->name.c_str(), validSeconds);
            return 0;
        }
    }
    std::fprintf(stderr, "mivo-server: no link code: the database refused\n");
    return 1;
}

}  // namespace mivo::server
