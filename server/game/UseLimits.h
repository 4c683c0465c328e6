#pragma once
// How often an address or an account may do something costly or guess at
// something secret (docs/accounts.md): new accounts per address, failed
// proofs per address and per (address, account), wrong friend codes per
// account and per address. A process on its own SQLite file counts in
// memory; processes on a PostgreSQL database (which others may share, with
// or without a broker between them) count there, on the thread that reads
// for logins (the network thread never waits for it), so that together they
// allow exactly what one process allows. Network thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/game/AddressQuota.h"
#include "server/game/FightRoom.h"
#include "server/store/Store.h"

namespace mivo::server {

class AccountReads;
class Peer;
struct ServerOptions;

class UseLimits {
  public:
    enum class Kind {
        NewAccount,       // keyed by address
        ProofPerAddress,  // failed proofs and wrong link codes, by address
        ProofPerAccount,  // failed proofs, by address and uid
        GuessPerAccount,  // wrong friend codes, by uid
        GuessPerAddress,  // wrong friend codes, by address
    };
    struct Ask {
        Kind kind;
        std::string key;
        bool take = false;  // count a use when within the limit, or only look
    };
    using Done = std::function<void(const std::vector<UseCount>&)>;

    explicit UseLimits(const ServerOptions& options);

    /// From now on count in the database, through `reads`.
    void shareThrough(AccountReads* reads) { reads_ = reads; }
    bool shared() const { return reads_ != nullptr; }

    /// Count `asks` for `peer`'s request; `done` gets one answer for each:
    /// within this call when counted in memory, later on the network thread
    /// when shared (and not at all once the peer has closed). A kind
    /// without a limit is always within it and never counted.
    void count(Peer& peer, const std::vector<Ask>& asks, SteadyTime now, Done done);
    /// One take counted in memory at once, for a path that cannot wait
    /// (a login read on the calling thread: never with a shared database).
    bool takeHere(Kind kind, const std::string& key, SteadyTime now);
    int limit(Kind kind) const { return limits_[index(kind)]; }
    /// Forget the memory's counts that have left their window.
    void forgetOld(SteadyTime now);

  private:
    static constexpr std::size_t kKinds = 5;
    static std::size_t index(Kind kind) { return static_cast<std::size_t>(kind); }

    std::array<int, kKinds> limits_{};
    std::array<int64_t, kKinds> windowsMs_{};
    std::vector<AddressQuota> here_;  // by kind
    AccountReads* reads_ = nullptr;
};

}  // namespace mivo::server
